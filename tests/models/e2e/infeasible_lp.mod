// LP with contradicting rows.
dvar float x;
dvar float y;

minimize x + y;

subject to {
  x + y <= 1;
  x + y >= 2;
}
