// A big-M beside bounds of 1e12.
dvar float x;
dvar boolean b;
maximize x - b;
subject to {
  x >= -1e12;
  x <= 1e12;
  b == (x >= 5);
}
