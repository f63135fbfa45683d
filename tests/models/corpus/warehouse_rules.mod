// Warehouses with fixed costs: a closed one ships nothing, and two of them exclude each other.
int nW = ...; int nC = ...; range W = 1..nW; range C = 1..nC;
int fc[W] = ...; int cap[W] = ...; int dem[C] = ...; int tc[W][C] = ...;
dvar boolean open[W]; dvar float+ ship[W][C];
minimize sum(w in W) fc[w] * open[w] + sum(w in W, c in C) tc[w][c] * ship[w][c];
subject to {
  forall(c in C) sum(w in W) ship[w][c] == dem[c];
  forall(w in W) sum(c in C) ship[w][c] <= cap[w];
  forall(w in W) open[w] == 0 => sum(c in C) ship[w][c] == 0;
  !(open[1] == 1 && open[2] == 1);
}
