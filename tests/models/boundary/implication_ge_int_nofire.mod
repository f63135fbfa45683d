// boundary family implication: x >= t must not fire at the optimum (int)
int t = ...;
int lo = ...;
int hi = ...;
int ymax = ...;
int c = ...;
dvar int x;
dvar int y;

maximize 1 * x + 7 * y;

subject to {
  x >= lo;
  x <= hi;
  y >= 0;
  y <= ymax;
  x >= t => y < c + 1;
}
