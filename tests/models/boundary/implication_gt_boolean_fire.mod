// boundary family implication: x > t must fire at the optimum (boolean)
int t = ...;
dvar boolean x;
dvar boolean y;

maximize 4 * x + 3 * y;

subject to {
  x > t => y < 1;
}
