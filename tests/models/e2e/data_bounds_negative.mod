// Bounds from data expressions, a negative lower one sizing the big-M.
float lo = ...;
float hi = ...;
dvar float y[1..2] in lo..2 * hi;
minimize 2 * y[1] + y[2];
subject to {
  y[1] <= 0 => y[2] >= 1;
}
