// boundary family comparison: x >= t with the optimum on the boundary (float)
float t = ...;
float lo = ...;
float hi = ...;
dvar float x;

minimize x;

subject to {
  x >= lo;
  x <= hi;
  x >= t;
}
