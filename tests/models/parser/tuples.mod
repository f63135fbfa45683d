// Tuples: sets of tuples, tuple arrays, field access and tuple indexes
tuple Arc { int orig; int dest; float cost; }
{int} Nodes = {1, 2, 3};
{Arc} Arcs = {<1, 2, 3.5>, <2, 3, 1.0>};
Arc route[Nodes] = ...;
dvar float+ flow[Arcs];
minimize sum(a in Arcs) a.cost * flow[a];
subject to {
  forall(k in Nodes) flow[<route[k].orig, route[k].dest, route[k].cost>] <= 10;
  forall(a in Arcs: a.orig != 2) flow[a] >= a.cost;
}
