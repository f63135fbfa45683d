// Travelling salesman over nine cities, Miller-Tucker-Zemlin subtour rows.
int n = ...; range C = 1..n; int d[C][C] = ...;
dvar boolean x[C][C]; dvar float u[C] in 1..n;
minimize sum(i in C, j in C: i != j) d[i][j] * x[i][j];
subject to {
  forall(i in C) sum(j in C: j != i) x[i][j] == 1;
  forall(j in C) sum(i in C: i != j) x[i][j] == 1;
  forall(i in C) x[i][i] == 0;
  forall(i in C, j in C: i != j && i > 1 && j > 1) u[i] - u[j] + n * x[i][j] <= n - 1;
}
