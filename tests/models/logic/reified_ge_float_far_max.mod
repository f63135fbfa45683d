// logic family reified: b == (x >= t) with x at the far end of its range (float, maximize)
float t = ...;
float lo = ...;
float hi = ...;
dvar float x;
dvar boolean b;

maximize x;

subject to {
  x >= lo;
  x <= hi;
  b == (x >= t);
}
