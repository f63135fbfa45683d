// A weighted comparison of the previous day's value, read only where the filter keeps it.
dvar int s[1..2] in 0..1;

maximize sum(d in 1..2: d > 1) 2*(s[d-1] >= 1);
