// Uncapacitated lot sizing with setup costs (Wagner-Whitin, production-planning course).
int T = ...;
range Periods = 1..T;
float demand[Periods] = ...;
float setupCost = ...;
float holdCost = ...;
float bigM = sum(t in Periods) demand[t];
dvar boolean setup[Periods];
dvar float+ produce[Periods];
dvar float+ stock[Periods];
minimize sum(t in Periods) (setupCost * setup[t] + holdCost * stock[t]);
subject to {
  forall(t in Periods: t == 1) produce[t] - demand[t] == stock[t];
  forall(t in Periods: t > 1) stock[t - 1] + produce[t] - demand[t] == stock[t];
  forall(t in Periods) produce[t] <= bigM * setup[t];
}
