// A 1-D list over a range from 0 and a nested list over a set and that range: a value read under a wrong key changes the optimum.
{string} S = ...;
range R = 0..2;
float c[R] = ...;
float u[S][R] = ...;
dvar float+ x[S][R];
maximize sum(s in S, r in R) c[r] * x[s][r];
subject to { forall(s in S, r in R) x[s][r] <= u[s][r]; }
