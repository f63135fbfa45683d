// By hand: y = 4, so t >= 2 - 4 = -2 and t >= 4 - 8 = -4; the least t is -2.
dvar float t;
dvar float y;

minimize t;

subject to {
  t >= 2 - y;
  t >= y - 8;
  y == 4;
}
