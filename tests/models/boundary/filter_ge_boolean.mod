// boundary family filter: forall and sum filtered by w[i] >= t, one w[i] exactly t (boolean)
range I = 1..3;
int t = ...;
int w[I] = ...;
dvar boolean x[I];
dvar boolean y;

maximize sum(i in I) x[i] + sum(i in I: w[i] >= t) 10 * y;

subject to {
  forall(i in I) x[i] >= 0;
  forall(i in I) x[i] <= 1;
  forall(i in I: w[i] >= t) x[i] <= 0;
}
