// Shortest path as a network LP (arc tuples with lengths).
tuple Arc { string i; string j; float len; }
{Arc} Arcs = ...;
{string} Nodes = ...;
dvar float+ use[Arcs];
minimize sum(a in Arcs) a.len * use[a];
subject to {
  forall(n in Nodes)
    sum(a in Arcs: a.i == n) use[a] - sum(a in Arcs: a.j == n) use[a]
      == (n == "o" ? 1 : 0) - (n == "d" ? 1 : 0);
}
