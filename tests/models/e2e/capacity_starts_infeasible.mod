range I = 1..12; range T = 0..13;
int d[I] = ...; int cap[T] = ...; int wt[I] = ...;
dvar int s[I] in 0..10;
dvar float makespan in 0..14;
minimize 10 * makespan + sum(i in I) wt[i] * s[i];
subject to {
  forall(t in T) sum(i in I) ((s[i] <= t) - (s[i] <= t - d[i])) <= cap[t];
  forall(i in I) s[i] + d[i] <= makespan;
}
