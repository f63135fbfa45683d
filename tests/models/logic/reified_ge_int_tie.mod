// logic family reified: b == (x >= t) with x pinned at t (int)
int t = ...;
int lo = ...;
int hi = ...;
dvar int x;
dvar boolean b;

minimize b;

subject to {
  x >= lo;
  x <= hi;
  b == (x >= t);
}
