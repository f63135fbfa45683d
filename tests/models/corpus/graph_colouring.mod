// Graph colouring with as few colours as possible.
int nV = ...; int nC = ...; range V = 1..nV; range C = 1..nC;
tuple edge { int a; int b; } {edge} E = ...;
dvar boolean x[V][C]; dvar boolean used[C];
minimize sum(c in C) used[c];
subject to {
  forall(v in V) sum(c in C) x[v][c] == 1;
  forall(e in E, c in C) x[e.a][c] + x[e.b][c] <= used[c];
}
