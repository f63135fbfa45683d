// logic family count: sum(i in I) (x[i] > t) > 2 (int)
range I = 1..3;
int t = ...;
int lo = ...;
int hi = ...;
int w[I] = ...;
dvar int x[I];

maximize sum(i in I) w[i] * x[i];

subject to {
  forall(i in I) x[i] >= lo;
  forall(i in I) x[i] <= hi;
  sum(i in I) (x[i] > t) > 2;
}
