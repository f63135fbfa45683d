// LP over a set of tuples: one unit from s to t along the cheapest path s-a-b-t.
tuple Arc {
  string orig;
  string dest;
  int cost;
}
{string} Nodes = ...;
{Arc} Arcs = ...;
float net[Nodes] = ...;

dvar float+ flow[Arcs];

minimize sum(a in Arcs) a.cost * flow[a];

subject to {
  forall(k in Nodes)
    balance: sum(a in Arcs: a.dest == k) flow[a] - sum(a in Arcs: a.orig == k) flow[a] == net[k];
}
