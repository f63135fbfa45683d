// Cutting stock over given cutting patterns (Gilmore-Gomory style course exercise).
int np = ...;
range Patterns = 1..np;
{string} Widths = ...;
int pieces[Patterns][Widths] = ...;
int order[Widths] = ...;
dvar int+ rolls[Patterns];
minimize sum(p in Patterns) rolls[p];
subject to {
  forall(w in Widths) sum(p in Patterns) pieces[p][w] * rolls[p] >= order[w];
}
