// logic family count: forall(j in J) sum(i in I) 3 * (x[i] > u[j]) >= k[j] (int)
range I = 1..3;
range J = 1..2;
int u[J] = ...;
int k[J] = ...;
int lo = ...;
int hi = ...;
int w[I] = ...;
dvar int x[I];

maximize sum(i in I) w[i] * x[i];

subject to {
  forall(i in I) x[i] >= lo;
  forall(i in I) x[i] <= hi;
  forall(j in J) sum(i in I) 3 * (x[i] > u[j]) >= k[j];
}
