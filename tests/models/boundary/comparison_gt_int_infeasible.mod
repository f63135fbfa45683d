// boundary family comparison: x > t with the optimum cut off: infeasible (int)
int t = ...;
int lo = ...;
int hi = ...;
dvar int x;

maximize x;

subject to {
  x >= lo;
  x <= hi;
  x > t;
}
