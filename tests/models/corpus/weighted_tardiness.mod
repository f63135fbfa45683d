// One machine, weighted tardiness: an order binary per pair of jobs decides which runs first.
int n = ...; range J = 1..n; int p[J] = ...; int w[J] = ...; int due[J] = ...; int H = ...;
dvar int c[J] in 0..H; dvar int+ late[J]; dvar boolean before[J][J];
minimize sum(j in J) w[j] * late[j];
subject to {
  forall(j in J) c[j] >= p[j];
  forall(j in J) late[j] >= c[j] - due[j];
  forall(i in J, j in J: i < j) before[i][j] == 1 => c[j] >= c[i] + p[j];
  forall(i in J, j in J: i < j) before[i][j] == 0 => c[i] >= c[j] + p[i];
}
