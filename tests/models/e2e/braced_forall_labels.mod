// Braced forall bodies, labels, a strict inequality on integers, a dexpr.
{int} K = {1, 2, 3};
int lim[K] = [2, 2, 1];
dvar int x[K];
dexpr float total = sum(k in K) x[k];
maximize total;
subject to {
  forall(k in K) {
    up: x[k] <= lim[k];
    x[k] >= 0;
  }
  pair: x[1] + x[2] < 4;
  forall(i in K, j in K: i < j) x[i] - x[j] <= 5;
}
