// Gasoline blending with octane requirements (refinery textbook example).
{string} Crudes = ...;
{string} Gases = ...;
float crudeCost[Crudes] = ...;
float crudeOctane[Crudes] = ...;
float crudeMax[Crudes] = ...;
float gasPrice[Gases] = ...;
float gasOctane[Gases] = ...;
float gasDemand[Gases] = ...;
dvar float+ mix[Crudes][Gases];
maximize sum(g in Gases, c in Crudes) (gasPrice[g] - crudeCost[c]) * mix[c][g];
subject to {
  forall(c in Crudes) sum(g in Gases) mix[c][g] <= crudeMax[c];
  forall(g in Gases) sum(c in Crudes) mix[c][g] == gasDemand[g];
  forall(g in Gases) sum(c in Crudes) (crudeOctane[c] - gasOctane[g]) * mix[c][g] >= 0;
}
