// Product mix with an if-then rule between two products, from the logical-conditions chapter of
// a management-science textbook.
{string} Products = ...;
float profit[Products] = ...;
float hours[Products] = ...;
int demand[Products] = ...;
int shifts = ...;
float hoursPerShift = ...;
int threshold = ...;
float hoursAvailable = shifts * hoursPerShift;
int maxBatch = max(p in Products) demand[p];
dvar int make[Products] in 0..maxBatch;
constraint ctHours;
constraint ctDemand[Products];
maximize sum(p in Products) profit[p] * make[p];
subject to {
  ctHours = sum(p in Products) hours[p] * make[p] <= hoursAvailable;
  forall(p in Products) ctDemand[p]: make[p] <= demand[p];
  make["chairs"] >= threshold => make["tables"] <= 5;
}
