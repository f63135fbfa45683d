// Nurses given one shift each (0 off, 1 early, 2 late, 3 night): each shift's demand is met,
// juniors work no night, a senior is on nights, two nurses who share a car are not both on
// nights, and preferences are paid per shift with a cost for every nurse off.
int nurses = ...;
range N = 1..nurses;
range K = 1..3;
int need[K] = ...;
int senior[N] = ...;
int latest[N] = ...;
float pref[N][K] = ...;
float offCost = ...;
dvar int s[N] in 0..3;

minimize sum(n in N, k in K) pref[n][k] * (s[n] == k) + sum(n in N) offCost * (s[n] == 0);

subject to {
  forall(k in K) cover: sum(n in N) (s[n] == k) >= need[k];
  forall(n in N) s[n] <= latest[n];
  nightSenior: sum(n in N: senior[n] == 1) (s[n] == 3) >= 1;
  carShare: s[1] == 3 => s[2] <= 2;
}
