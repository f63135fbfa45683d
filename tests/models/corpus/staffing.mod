// Cyclic staff scheduling: five consecutive days on, two off (classic post-office example).
range Days = 1..7;
int need[Days] = ...;
dvar int+ start[Days];
minimize sum(d in Days) start[d];
subject to {
  forall(d in Days)
    sum(s in Days: (d - s + 7) % 7 <= 4) start[s] >= need[d];
}
