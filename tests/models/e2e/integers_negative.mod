// Integer variables with negative bounds and an equality; see compute_optima.py.
dvar int x;
dvar int+ y;
dvar int z;

minimize 3 * x - 2 * y + z;

subject to {
  x >= -3;
  x <= 4;
  y <= 5;
  z >= -2;
  z <= 6;
  cover: x + y + z >= 2;
  slope: 2 * x - y <= 3;
  link: x - z == 1;
}
