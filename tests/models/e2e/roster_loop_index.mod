// Four people over three shifts, each shift covered; a shift's cost is its index, paid through
// a comparison against the loop index.
{string} N = {"a", "b", "c", "d"};
dvar int s[N] in 1..3;

minimize sum(n in N, k in 1..3) k * (s[n] == k);

subject to {
  forall(k in 1..3) sum(n in N) (s[n] == k) >= 1;
}
