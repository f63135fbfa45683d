// logic family notequal: 2 * x != t with t odd, x pushed to t / 2 (int)
int t = ...;
int lo = ...;
int hi = ...;
dvar int x;

maximize x;

subject to {
  x >= lo;
  x <= hi;
  2 * x != t;
}
