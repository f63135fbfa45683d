// LP that grows along x = y without end.
dvar float+ x;
dvar float+ y;

maximize x + y;

subject to {
  x - y <= 1;
}
