// logic family value: z == (x <= t) + (y >= t) (int)
int t = ...;
int lo = ...;
int hi = ...;
dvar int x;
dvar int y;
dvar int z;

maximize 10 * z + 1 * x + -1 * y;

subject to {
  x >= lo;
  x <= hi;
  y >= lo;
  y <= hi;
  z >= 0;
  z <= 2;
  z == (x <= t) + (y >= t);
}
