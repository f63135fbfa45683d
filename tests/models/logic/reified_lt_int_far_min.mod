// logic family reified: b == (x < t) with x at the far end of its range (int, minimize)
int t = ...;
int lo = ...;
int hi = ...;
dvar int x;
dvar boolean b;

minimize x;

subject to {
  x >= lo;
  x <= hi;
  b == (x < t);
}
