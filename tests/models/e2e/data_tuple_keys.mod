// A list over a set of tuples, a dictionary keyed by tuples and a tuple array: a value read under a wrong key changes the optimum.
tuple Arc { string o; string d; }
tuple Cap { float lim; }
{Arc} Arcs = ...;
{string} From = ...;
{string} To = ...;
float cost[Arcs] = ...;
float dist[From][To] = ...;
Cap caps[From] = ...;
dvar float+ z[Arcs];
dvar float+ q[From][To];
maximize sum(a in Arcs) cost[a] * z[a] + sum(f in From, t in To) dist[f][t] * q[f][t];
subject to {
  forall(a in Arcs) z[a] <= 1;
  forall(f in From, t in To) q[f][t] <= caps[f].lim;
}
