// boundary family comparison: x == t with the optimum on the boundary (int)
int t = ...;
int lo = ...;
int hi = ...;
dvar int x;

minimize x;

subject to {
  x >= lo;
  x <= hi;
  x == t;
}
