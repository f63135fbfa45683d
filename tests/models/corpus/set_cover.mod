// Set covering: fire stations covering districts (a standard textbook exercise).
int nd = ...;
range Districts = 1..nd;
int ns = ...;
range Stations = 1..ns;
int covers[Stations][Districts] = ...;
float cost[Stations] = ...;
dvar boolean build[Stations];
minimize sum(s in Stations) cost[s] * build[s];
subject to {
  forall(d in Districts) sum(s in Stations) covers[s][d] * build[s] >= 1;
}
