// logic family logic: (k >= t || b == 1) => y <= c, k k3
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
  (k >= t || b == 1) => y <= c;
}
