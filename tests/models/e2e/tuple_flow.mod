// Tuple set: field access, variables over tuples, filters on fields.
tuple Arc { string orig; string dest; float cost; }
{Arc} Arcs = ...;
{string} Nodes = ...;
float supply[Nodes] = ...;
dvar float+ flow[Arcs];
minimize sum(a in Arcs) a.cost * flow[a];
subject to {
  forall(n in Nodes)
    bal: sum(a in Arcs: a.orig == n) flow[a] - sum(a in Arcs: a.dest == n) flow[a] == supply[n];
}
