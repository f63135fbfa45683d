// Integer MIP whose LP relaxation peaks at (3, 1.5) with 21; the best integer point is (4, 0).
dvar int+ x;
dvar int+ y;

maximize 5 * x + 4 * y;

subject to {
  6 * x + 4 * y <= 24;
  x + 2 * y <= 6;
  x <= 4;
  y <= 3;
}
