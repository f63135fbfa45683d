// Statement forms: chains, labels, folding, reification, boolean statements
int n = 3;
range R = 1..n;
dvar float x[R];
dvar float w;
dvar boolean b;
subject to {
  lim: 0 <= w <= 10;
  (w <= 4) == true;
  (w >= 2) == false;
  b == (w >= 5);
  !(w >= 1) || b;
  ((x[1] + 1 <= 2));
  w != 3;
  -x[1] <= -n;
  w == (b ? 1 : 2) * 2;
  sum(i in R) (x[i] >= 1) >= 2;
}
