// Comparisons used as numbers in statements: a sum with a filter inside a forall with one,
// an implication, a count tied to a boolean, a conditional in a forall and a dexpr, each
// reading a shifted index only where its filter keeps it.
int w[1..3] = [2, 0, 1];
dvar int s[1..3] in 0..2;
dvar int t[1..3][1..3] in 0..1;
dvar boolean b[1..2];
dvar boolean many;
dexpr float changes = sum(d in 1..3: d < 3) (1 - (s[d] == s[d+1]));

maximize 3*sum(i in 1..2) b[i] + 4*many - changes - sum(d in 1..3) s[d]
       - sum(i in 1..3, d in 1..3) t[i][d];

subject to {
  forall(i in 1..3: i > 1) sum(d in 1..3: d < 3 && w[d] > 0) 2*(t[i-1][d+1] >= 1) >= 2;
  forall(i in 1..2) b[i] == 1 => sum(d in 1..3: d < 3) 2*(s[d+1] >= i) >= 2;
  many == (sum(d in 1..3: d > 1) (s[d-1] >= 2) >= 2);
  forall(d in 1..3) (d < 3 ? 2*(s[d+1] >= 1) : 2 + s[d]) >= 2;
}
