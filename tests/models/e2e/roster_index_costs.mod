// Five people over three shifts: person p on shift k costs k + p, and the shifts' numbers add
// up to at least 8.
dvar int s[1..5] in 1..3;

minimize sum(p in 1..5, k in 1..3) (k + p) * (s[p] == k);

subject to {
  sum(p in 1..5) s[p] >= 8;
}
