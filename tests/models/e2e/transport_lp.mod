// LP over two sets: plant b serves the markets where it saves most (m3, then m2).
{string} Plants = ...;
{string} Markets = ...;
float supply[Plants] = ...;
float demand[Markets] = ...;
float cost[Plants][Markets] = ...;

dvar float+ ship[Plants][Markets];

minimize sum(p in Plants, m in Markets) cost[p][m] * ship[p][m];

subject to {
  forall(p in Plants)
    out: sum(m in Markets) ship[p][m] <= supply[p];
  forall(m in Markets)
    meet: sum(p in Plants) ship[p][m] == demand[m];
}
