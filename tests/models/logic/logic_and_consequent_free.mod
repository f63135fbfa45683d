// logic family logic: y >= 2 => (k == t && b == 1), k free
int t = ...;
int c = ...;
int klo = ...;
int khi = ...;
dvar int k;
dvar int y;
dvar boolean b;

maximize 2 * y + -1 * k + 1 * b;

subject to {
  k >= klo;
  k <= khi;
  y >= 0;
  y <= 3;
  y >= 2 => (k == t && b == 1);
}
