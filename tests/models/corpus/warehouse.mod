// Capacitated warehouse location (the OPL-course "warehouse" kind of model).
{string} Warehouses = ...;
{string} Stores = ...;
float fixed[Warehouses] = ...;
float capacity[Warehouses] = ...;
float demand[Stores] = ...;
float supplyCost[Stores][Warehouses] = ...;
dvar boolean open[Warehouses];
dvar float+ supply[Stores][Warehouses];
minimize sum(w in Warehouses) fixed[w] * open[w]
       + sum(s in Stores, w in Warehouses) supplyCost[s][w] * supply[s][w];
subject to {
  forall(s in Stores) sum(w in Warehouses) supply[s][w] == demand[s];
  forall(w in Warehouses) sum(s in Stores) supply[s][w] <= capacity[w] * open[w];
}
