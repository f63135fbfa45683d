// boundary family implication: x <= t must fire at the optimum (float)
float t = ...;
float lo = ...;
float hi = ...;
int ymax = ...;
int c = ...;
dvar float x;
dvar float y;

maximize -12 * x + 2 * y;

subject to {
  x >= lo;
  x <= hi;
  y >= 0;
  y <= ymax;
  x <= t => y == c;
}
