// boundary family implication: x == t must fire at the optimum (int)
int t = ...;
int lo = ...;
int hi = ...;
int ymax = ...;
int c = ...;
dvar int x;
dvar int y;

maximize -8 * x + 3 * y;

subject to {
  x >= lo;
  x <= hi;
  y >= 0;
  y <= ymax;
  x == t => y <= c;
}
