// A set from data, tuple-keyed data, a 3-D variable, a range with expression bounds, nested sums.
set W = ...;
tuple Link { int a; int b; }
{Link} Links = ...;
float dist[Links] = ...;
int n = ...;
range T = 1..n-1;
dvar boolean use[Links];
dvar float+ q[W][T][1..2];
minimize sum(l in Links) dist[l] * use[l] + sum(w in W, t in T, k in 1..2) q[w][t][k];
subject to {
  sum(l in Links: l.a == 1) use[l] >= 1;
  sum(l in Links: l.b == 3) use[l] >= 1;
  forall(w in W, t in T) sum(k in 1..2) q[w][t][k] >= t;
  sum(i in 1..n, j in i..n) q["x"][1][1] * 0 + sum(i in 1..n, j in i..n) 1 <= 6;
}
