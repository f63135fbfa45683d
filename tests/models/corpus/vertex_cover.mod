// Weighted vertex cover on a small graph (combinatorial-optimisation exercise).
tuple Edge { int u; int v; }
int n = ...;
range V = 1..n;
float weight[V] = ...;
{Edge} Edges = ...;
dvar boolean inCover[V];
minimize sum(i in V) weight[i] * inCover[i];
subject to {
  forall(e in Edges) inCover[e.u] + inCover[e.v] >= 1;
}
