// A row under a loop that runs zero times is no bound for a big-M.
int n = ...;
range I = 1..2;
dvar float+ x[I];
dvar boolean b;
maximize 2 * x[1] + x[2];
subject to {
  forall(k in 1..n, i in I) x[i] <= 5;
  x[1] + x[2] <= 200;
  b == (x[1] >= 50);
}
