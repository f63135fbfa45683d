// boundary family comparison: x != t with the optimum cut off: infeasible (boolean)
int t = ...;
int lo = ...;
int hi = ...;
dvar boolean x;

maximize x;

subject to {
  x >= lo;
  x <= hi;
  x != t;
}
