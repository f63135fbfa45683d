// boundary family comparison: x >= t with the optimum on the boundary (boolean)
int t = ...;
int lo = ...;
int hi = ...;
dvar boolean x;

minimize x;

subject to {
  x >= lo;
  x <= hi;
  x >= t;
}
