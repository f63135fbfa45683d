// Declared bounds 0..10 cap each variable and size the consequent's big-M.
dvar int x[1..2] in 0..10;
maximize 3 * x[1] + 2 * x[2];
subject to {
  x[1] >= 3 => x[2] <= 2;
  x[1] + x[2] <= 15;
}
