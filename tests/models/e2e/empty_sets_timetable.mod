// Courses placed in three slots of different cost, at most two a slot. Conflicting pairs,
// closed slots, rooms and extra sessions are all read from the data, which leaves them empty.
tuple Pair { int a; int b; }
int courses = ...;
int extras = ...;
range Courses = 1..courses;
range Extras = 1..extras;
range Slots = 1..3;
{Pair} Conflicts = ...;
{int} Closed = ...;
{string} Rooms = ...;
float cost[Slots] = ...;
float extraCost[Extras] = ...;
int penalty[Conflicts] = ...;
dvar int slot[Courses] in 1..3;
dvar int extraSlot[Extras] in 1..3;
dvar boolean useRoom[Rooms];

minimize sum(c in Courses, t in Slots) cost[t] * (slot[c] == t)
       + sum(p in Conflicts) penalty[p] * (slot[p.a] == slot[p.b])
       + sum(e in Extras) extraCost[e] * extraSlot[e]
       + sum(r in Rooms) 4 * useRoom[r];

subject to {
  forall(t in Slots) sum(c in Courses) (slot[c] == t) <= 2;
  forall(p in Conflicts: p.a < p.b) slot[p.a] != slot[p.b];
  forall(c in Courses, t in Closed) slot[c] != t;
  forall(e in Extras) extraSlot[e] >= 2;
  forall(r in Rooms) useRoom[r] == 1;
  sum(r in Rooms) useRoom[r] <= courses;
}
