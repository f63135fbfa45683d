// Generalised assignment: each job to one agent within the agents' capacities.
int nA = ...; int nT = ...; range A = 1..nA; range T = 1..nT;
int cost[A][T] = ...; int use[A][T] = ...; int cap[A] = ...;
dvar boolean x[A][T];
minimize sum(a in A, t in T) cost[a][t] * x[a][t];
subject to {
  forall(t in T) sum(a in A) x[a][t] == 1;
  forall(a in A) sum(t in T) use[a][t] * x[a][t] <= cap[a];
}
