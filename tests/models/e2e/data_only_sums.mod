// Sums over data only are numbers: a product with a variable, a division by one.
{string} S = ...;
{string} A = ...;
{string} Q = ...;
float r[S][A] = ...;
int n = ...;
float w[Q] = ...;
dvar float+ x[A];
maximize sum(a in A) (sum(s in S) r[s][a] / n) * x[a];
subject to {
  sum(a in A) x[a] <= 10;
  forall(a in A) x[a] / sum(q in Q) w[q] <= 2;
}
