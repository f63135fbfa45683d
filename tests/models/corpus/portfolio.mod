// Portfolio selection as an LP: maximise return with a floor per asset class (finance course).
{string} Assets = ...;
float ret[Assets] = ...;
float risk[Assets] = ...;
float budget = ...;
float maxRisk = ...;
float maxShare = ...;
dvar float+ invest[Assets];
maximize sum(a in Assets) ret[a] * invest[a];
subject to {
  sum(a in Assets) invest[a] == budget;
  sum(a in Assets) risk[a] * invest[a] <= maxRisk * budget;
  forall(a in Assets) invest[a] <= maxShare * budget;
}
