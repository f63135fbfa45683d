// 2-D data given as nested dictionaries, multi-index sums.
{string} I = ...;
{string} J = ...;
float c[I][J] = ...;
float s[I] = ...;
float d[J] = ...;
dvar float+ x[I][J];
minimize sum(i in I, j in J) c[i][j] * x[i][j];
subject to {
  forall(i in I) sum(j in J) x[i][j] <= s[i];
  forall(j in J) sum(i in I) x[i][j] >= d[j];
}
