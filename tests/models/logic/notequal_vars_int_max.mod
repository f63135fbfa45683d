// logic family notequal: x != y, both pushed to the same end (int)
int lo = ...;
int hi = ...;
dvar int x;
dvar int y;

maximize 2 * x + 1 * y;

subject to {
  x >= lo;
  x <= hi;
  y >= lo;
  y <= hi;
  x != y;
}
