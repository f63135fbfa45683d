// Transportation problem as in introductory LP textbooks (plants to markets).
{string} Plants = ...;
{string} Markets = ...;
float supply[Plants] = ...;
float demand[Markets] = ...;
float cost[Plants][Markets] = ...;
dvar float+ ship[Plants][Markets];
minimize sum(p in Plants, m in Markets) cost[p][m] * ship[p][m];
subject to {
  forall(p in Plants) sum(m in Markets) ship[p][m] <= supply[p];
  forall(m in Markets) sum(p in Plants) ship[p][m] >= demand[m];
}
