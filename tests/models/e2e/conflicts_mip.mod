// Boolean MIP over pairs i < j: conflicts form the cycle 1-2-3-4-1, so {2, 4} is best.
int n = ...;
range N = 1..n;
int value[N] = ...;
int conflict[N][N] = ...;

dvar boolean pick[N];

maximize sum(i in N) value[i] * pick[i];

subject to {
  forall(i in N, j in i + 1..n: conflict[i][j] == 1)
    apart: pick[i] + pick[j] <= 1;
}
