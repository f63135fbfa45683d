// Boolean MIP: items 1 and 2 fill the capacity exactly.
range Items = 1..4;
int value[Items] = ...;
int weight[Items] = ...;
int capacity = ...;

dvar boolean take[Items];

maximize sum(i in Items) value[i] * take[i];

subject to {
  fit: sum(i in Items) weight[i] * take[i] <= capacity;
}
