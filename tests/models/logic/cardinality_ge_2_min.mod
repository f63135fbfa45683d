// logic family cardinality: y == (sum(i in I) (x[i] >= 2) >= 2), y an integer variable (minimize)
range I = 1..3;
int w[I] = ...;
dvar int x[I];
dvar int y;

minimize 5 * y + sum(i in I) w[i] * x[i];

subject to {
  forall(i in I) x[i] >= 1;
  forall(i in I) x[i] <= 3;
  y >= 0;
  y <= 3;
  y == (sum(i in I) (x[i] >= 2) >= 2);
}
