// p-median: open p sites and serve every point from its nearest open one.
int n = ...; int p = ...; range I = 1..n; int d[I][I] = ...; int w[I] = ...;
dvar boolean open[I]; dvar boolean x[I][I];
minimize sum(i in I, j in I) w[i] * d[i][j] * x[i][j];
subject to {
  sum(j in I) open[j] == p;
  forall(i in I) sum(j in I) x[i][j] == 1;
  forall(i in I, j in I) x[i][j] <= open[j];
}
