// logic family reified: b == (x > t) with x pinned at t (boolean)
int t = ...;
int lo = ...;
int hi = ...;
dvar boolean x;
dvar boolean b;

maximize b;

subject to {
  x >= lo;
  x <= hi;
  b == (x > t);
}
