// logic family value: z == (x >= t) + (y == t) (float)
float t = ...;
float lo = ...;
float hi = ...;
dvar float x;
dvar float y;
dvar int z;

maximize 10 * z + 1 * x + -1 * y;

subject to {
  x >= lo;
  x <= hi;
  y >= lo;
  y <= hi;
  z >= 0;
  z <= 2;
  z == (x >= t) + (y == t);
}
