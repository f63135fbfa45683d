// Pairs that must differ, written in the model as none: both take the lower value.
tuple Pair { int a; int b; }
{Pair} Apart = {};
dvar int s[1..2] in 1..2;
minimize sum(n in 1..2) s[n];
subject to { forall(p in Apart) s[p.a] != s[p.b]; }
