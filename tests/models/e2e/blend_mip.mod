// MIP over a range from 0 with inline data, a dexpr, chained bounds and a braced forall body.
// Slack room costs more than any unit earns, so slack = 0; items 0 and 2 are required (room 5),
// and the remaining room 2 goes to item 1, which earns most per unit of room: units (1, 2, 1, 0).
int n = 3;
range R = 0..n;
float price[R] = [4, 3, 5, 2];
float size[R] = [2, 1, 3, 1];

dvar int+ units[R];
dvar float+ slack;

dexpr float revenue = sum(r in R) price[r] * units[r];

maximize revenue - 10 * slack;

subject to {
  room: sum(r in R) size[r] * units[r] <= 7 + slack;
  forall(r in R: r mod 2 == 0) {
    even: 0 <= units[r] <= 2;
    units[r] >= 1;
  }
  forall(r in R: r mod 2 == 1)
    units[r] <= 3;
  slack <= 1;
}
