// Implication forms
dvar float w;
dvar boolean b;
dvar boolean c[1..2];
subject to {
  w >= 1 => b == 1;
  b => w <= 3;
  (w >= 1 && c[1]) => (w <= 4);
  true => w <= 5;
  w >= 2 => !b;
  (w <= 1) == true => b == 0;
}
