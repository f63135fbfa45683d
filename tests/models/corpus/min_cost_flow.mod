// Minimum-cost flow with supplies and arc capacities (network-optimisation text).
tuple Arc { string from; string to; float cost; float cap; }
{string} Nodes = ...;
{Arc} Arcs = ...;
float supply[Nodes] = ...;
dvar float+ flow[Arcs];
minimize sum(a in Arcs) a.cost * flow[a];
subject to {
  forall(a in Arcs) flow[a] <= a.cap;
  forall(n in Nodes)
    sum(a in Arcs: a.from == n) flow[a] - sum(a in Arcs: a.to == n) flow[a] == supply[n];
}
