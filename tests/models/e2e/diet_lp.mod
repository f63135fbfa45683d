// LP: the optimum is the vertex where both rows are tight, (3, 1).
dvar float+ x;
dvar float+ y;

minimize 2 * x + 3 * y;

subject to {
  need: x + y >= 4;
  x + 3 * y >= 6;
}
