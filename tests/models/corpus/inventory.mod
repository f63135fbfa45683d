// Multi-period production and inventory planning (operations-management course).
int T = ...;
range Periods = 1..T;
float demand[Periods] = ...;
float prodCost[Periods] = ...;
float holdCost = ...;
float capacity = ...;
dvar float+ produce[Periods];
dvar float+ stock[0..T];
minimize sum(t in Periods) (prodCost[t] * produce[t] + holdCost * stock[t]);
subject to {
  stock[0] == 0;
  forall(t in Periods) stock[t - 1] + produce[t] - demand[t] == stock[t];
  forall(t in Periods) produce[t] <= capacity;
}
