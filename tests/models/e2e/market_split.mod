// A market split instance (seed 3: four rows, 32 binaries, right sides half the row sums):
// hard enough that a short time limit always ends the search first.
int m = ...;
int n = ...;
range R = 1..m;
range C = 1..n;
int a[R][C] = ...;
int b[R] = ...;
dvar boolean x[C];
dvar float+ sp[R];
dvar float+ sm[R];
minimize sum(i in R) (sp[i] + sm[i]);
subject to {
  forall(i in R) row: sum(j in C) a[i][j] * x[j] + sp[i] - sm[i] == b[i];
}
