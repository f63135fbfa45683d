// Eight non-attacking queens placed on the most valuable squares.
int n = ...; range R = 1..n; int v[R][R] = ...;
dvar boolean q[R][R];
maximize sum(i in R, j in R) v[i][j] * q[i][j];
subject to {
  forall(i in R) sum(j in R) q[i][j] == 1;
  forall(j in R) sum(i in R) q[i][j] == 1;
  forall(k in 2..2*n) sum(i in R, j in R: i + j == k) q[i][j] <= 1;
  forall(k in 1-n..n-1) sum(i in R, j in R: i - j == k) q[i][j] <= 1;
}
