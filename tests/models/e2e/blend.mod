// By hand: the cheapest ingredient (3, price 1.25) fills its cap of 6, ingredient 2 takes
// its minimum of 1, ingredient 1 (price 2) the remaining 3: 7.5 + 3.5 + 6 = 17.
float price[1..3] = [2.0, 3.5, 1.25];
float cap = 6;

dvar float+ amount[1..3];

dexpr float totalCost = sum(i in 1..3) price[i] * amount[i];

minimize totalCost;

subject to {
  total: sum(i in 1..3) amount[i] == 10;
  forall(i in 1..3)
    limit: amount[i] <= cap;
  amount[2] >= 1;
}
