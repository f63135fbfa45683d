// Product mix with machine hours, in the style of a management-science text.
{string} Products = ...;
{string} Machines = ...;
float profit[Products] = ...;
float hours[Machines][Products] = ...;
float available[Machines] = ...;
float maxSales[Products] = ...;
dvar float+ make[Products];
maximize sum(p in Products) profit[p] * make[p];
subject to {
  forall(m in Machines) sum(p in Products) hours[m][p] * make[p] <= available[m];
  forall(p in Products) make[p] <= maxSales[p];
}
