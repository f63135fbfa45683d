// Capacitated facility location with named constraint arrays, as OPL course slides write it.
{string} Sites = ...;
{string} Customers = ...;
float fixedCost[Sites] = ...;
float capacity[Sites] = ...;
float demand[Customers] = ...;
float cost[Sites][Customers] = ...;
float totalDemand = sum(c in Customers) demand[c];
float largest = max(s in Sites) capacity[s];
float share = totalDemand / largest;
dvar boolean open[Sites];
dvar float+ ship[Sites][Customers];
constraint ctDemand[Customers];
constraint ctCapacity[Sites];
constraint ctLink[Sites][Customers];
constraint ctSites;
minimize sum(s in Sites) fixedCost[s] * open[s]
       + sum(s in Sites, c in Customers) cost[s][c] * ship[s][c];
subject to {
  forall(c in Customers)
    ctDemand[c]: sum(s in Sites) ship[s][c] == demand[c];
  forall(s in Sites)
    ctCapacity[s] = sum(c in Customers) ship[s][c] <= capacity[s] * open[s];
  forall(s in Sites, c in Customers)
    ctLink[s][c]: ship[s][c] <= min(demand[c], capacity[s]) * open[s];
  ctSites = sum(s in Sites) open[s] >= share;
}
