// boundary family implication: x > t must not fire at the optimum (boolean)
int t = ...;
dvar boolean x;
dvar boolean y;

maximize 1 * x + 5 * y;

subject to {
  x > t => y == 0;
}
