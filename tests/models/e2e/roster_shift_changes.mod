// Two nurses over two days: every day someone works shift 3, and a change of shift from one
// day to the next costs half a unit.
range N = 1..2;
range Days = 1..2;
dvar int shift[N][Days] in 1..3;

minimize sum(n in N, d in Days) shift[n][d]
       + sum(n in N, d in Days: d < 2) 0.5*(1 - (shift[n][d] == shift[n][d+1]));

subject to {
  forall(d in Days) sum(n in N) (shift[n][d] == 3) >= 1;
}
