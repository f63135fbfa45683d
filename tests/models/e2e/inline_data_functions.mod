// Inline data, range x set, integers, functions, a conditional, dependent ranges.
int n = 4;
int m = ...;
range R = 0..m;
{string} S = {"a", "b"};
float cap[S] = [3, 5];
float g[R][S] = ...;
dvar int+ y[R][S];
dvar float z;
maximize sum(r in R, s in S) g[r][s] * y[r][s] - z;
subject to {
  forall(s in S) sum(r in R) y[r][s] <= cap[s];
  forall(r in R, s in S: r < m) y[r][s] <= 1;
  z >= maxl(1, 2) + sqrt(4) - minl(7, 3) + (n > 2 ? 1 : 0);
  forall(i in 1..n, j in i..n: i + j == 5) y[0]["a"] + 0 * i * j <= 2;
  z > -1;
}
