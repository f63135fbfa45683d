// Production with plant opening, without the implication, which holds at the optimum anyway.
int n = ...;
range Items = 1..n;
{string} Plants = ...;
float profit[Items] = ...;
float capacity[Plants] = ...;
float usage[Plants][Items] = ...;
float maxOut = 40.0;

dvar float+ make[Items];
dvar boolean use[Plants];

maximize sum(i in Items) profit[i] * make[i];

subject to {
  forall(p in Plants)
    cap: sum(i in Items) usage[p][i] * make[i] <= capacity[p] * use[p];
  forall(i in Items: i > 1)
    make[i] <= maxOut;
}
