// Bin packing with few items, the usual assignment formulation.
int n = ...;
range Items = 1..n;
range Bins = 1..n;
int size[Items] = ...;
int capacity = ...;
dvar boolean used[Bins];
dvar boolean put[Items][Bins];
minimize sum(b in Bins) used[b];
subject to {
  forall(i in Items) sum(b in Bins) put[i][b] == 1;
  forall(b in Bins) sum(i in Items) size[i] * put[i][b] <= capacity * used[b];
}
