// Uncapacitated facility location, as in an integer-programming course.
{string} Sites = ...;
{string} Customers = ...;
float openCost[Sites] = ...;
float serve[Sites][Customers] = ...;
dvar boolean open[Sites];
dvar float+ x[Sites][Customers];
minimize sum(s in Sites) openCost[s] * open[s] + sum(s in Sites, c in Customers) serve[s][c] * x[s][c];
subject to {
  forall(c in Customers) sum(s in Sites) x[s][c] == 1;
  forall(s in Sites, c in Customers) x[s][c] <= open[s];
}
