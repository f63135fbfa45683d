// boundary family implication: x < t must fire at the optimum (boolean)
int t = ...;
dvar boolean x;
dvar boolean y;

maximize -3 * x + 1 * y;

subject to {
  x < t => y < 1;
}
