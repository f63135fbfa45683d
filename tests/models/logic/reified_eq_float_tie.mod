// logic family reified: b == (x == t) with x pinned at t (float)
float t = ...;
float lo = ...;
float hi = ...;
dvar float x;
dvar boolean b;

minimize b;

subject to {
  x >= lo;
  x <= hi;
  b == (x == t);
}
