// Assignment of workers to jobs, as in a network-flows chapter.
int n = ...;
range W = 1..n;
range J = 1..n;
float cost[W][J] = ...;
dvar float+ assign[W][J];
minimize sum(w in W, j in J) cost[w][j] * assign[w][j];
subject to {
  forall(w in W) sum(j in J) assign[w][j] == 1;
  forall(j in J) sum(w in W) assign[w][j] == 1;
}
