// Diet problem in the style of a first operations-research course.
{string} Foods = ...;
{string} Nutrients = ...;
float cost[Foods] = ...;
float content[Nutrients][Foods] = ...;
float need[Nutrients] = ...;
dvar float+ buy[Foods];
minimize sum(f in Foods) cost[f] * buy[f];
subject to {
  forall(n in Nutrients)
    enough: sum(f in Foods) content[n][f] * buy[f] >= need[n];
}
