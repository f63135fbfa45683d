// Maximum flow on a small network, arcs as tuples (network-flows chapter).
tuple Arc { string from; string to; float cap; }
{Arc} Arcs = ...;
{string} Nodes = ...;
dvar float+ flow[Arcs];
dvar float+ total;
maximize total;
subject to {
  forall(a in Arcs) flow[a] <= a.cap;
  forall(n in Nodes: n != "s" && n != "t")
    sum(a in Arcs: a.to == n) flow[a] == sum(a in Arcs: a.from == n) flow[a];
  total == sum(a in Arcs: a.from == "s") flow[a];
}
