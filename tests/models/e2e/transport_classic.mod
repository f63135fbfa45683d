// Dantzig's transportation problem: two canneries ship to three markets at 90 dollars per
// case and thousand miles. Optimum 153.675 (thousand dollars), see compute_optima.py.
{string} Plants = ...;
{string} Markets = ...;
float supply[Plants] = ...;
float demand[Markets] = ...;
float distance[Plants][Markets] = ...;
float freight = ...;

dvar float+ ship[Plants][Markets];

minimize sum(p in Plants, m in Markets) freight * distance[p][m] / 1000 * ship[p][m];

subject to {
  forall(p in Plants)
    supplyLimit: sum(m in Markets) ship[p][m] <= supply[p];
  forall(m in Markets)
    meetDemand: sum(p in Plants) ship[p][m] >= demand[m];
}
