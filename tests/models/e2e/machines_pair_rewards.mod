range I = 1..12; range K = 1..5;
float w[I] = ...; float cap[K] = ...;
dvar int a[I] in 1..5;
tuple E { int u; int v; }
{E} Edges = ...;
dvar float busiest in 0..13.5;
maximize -5 * busiest + 4 * (a[1] == a[10]) + 1 * (a[7] == a[12]) + 4 * (a[1] == a[4]) + 4 * (a[2] == a[6]);
subject to {
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= cap[k];
  forall(e in Edges) a[e.u] != a[e.v];
  forall(k in K) sum(i in I) w[i] * (a[i] == k) <= busiest;
}
