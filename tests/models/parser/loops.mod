// forall blocks: dependent ranges, filter placement, repeated iterators, nesting, labels
int n = 4;
range R = 1..n;
float c[R] = [1, 2, 3, 4];
dvar float x[R][R];
subject to {
  forall(i in R, j in i+1..n: i != j && c[i] > 0)
    pair: x[i][j] <= c[j];
  forall(i, j in R: i < j) {
    x[i][j] >= 0;
  }
  forall(i in R) forall(j in R: j > i) inner: 0 <= x[i][j] <= 1;
  forall(k in 1..n-1) sum(i in R, j in i..n: j > k) x[i][j] <= k;
}
