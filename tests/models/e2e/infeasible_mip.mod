// Two booleans cannot sum to 3.
dvar boolean x;
dvar boolean y;

minimize x + y;

subject to {
  x + y >= 3;
}
