// Key/row pairs, a flat key/value list and a dictionary of rows beside a plain list: a value read under a wrong key changes the optimum.
{string} S = ...;
range R = 1..3;
float rows[S][R] = ...;
float pairs[S][R] = ...;
float w[S] = ...;
float lim[S] = ...;
dvar float+ x[S][R];
dvar float+ y[S];
maximize sum(s in S, r in R) rows[s][r] * x[s][r] + sum(s in S) w[s] * y[s];
subject to {
  forall(s in S, r in R) x[s][r] <= pairs[s][r];
  forall(s in S) y[s] <= lim[s];
}
