// Job shop: each machine runs one operation at a time, a disjunction per pair of jobs.
int nJ = ...; int nM = ...; range J = 1..nJ; range M = 1..nM;
tuple step { int j; int m1; int m2; } {step} Prec = ...;
int dur[J][M] = ...; int H = ...;
dvar int s[J][M] in 0..H; dvar int mk in 0..H;
minimize mk;
subject to {
  forall(p in Prec) s[p.j][p.m2] >= s[p.j][p.m1] + dur[p.j][p.m1];
  forall(j in J, m in M) mk >= s[j][m] + dur[j][m];
  forall(m in M, a in J, b in J: a < b) (s[a][m] + dur[a][m] <= s[b][m]) || (s[b][m] + dur[b][m] <= s[a][m]);
}
