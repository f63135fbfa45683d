// The same term as shift_next_objective, in a constraint.
dvar int s[1..2] in 0..1;

minimize s[1] + s[2];

subject to {
  sum(d in 1..2: d < 2) 2*(s[d+1] >= 1) >= 2;
}
