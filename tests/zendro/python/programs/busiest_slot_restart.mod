// HiGHS restarts this model's presolve, which corrupts the heap of the process that solves it;
// its optimum, found by enumerating its 3^7 points, is -20. The rule on slot[1] keeps the
// slots from being interchangeable, whose ordering would spare HiGHS the restart.
int nCourses = 7; int nSlots = 3; range C = 1..nCourses; range T = 1..nSlots;
dvar int slot[C] in 1..nSlots; dvar float busiest in 0..21;
maximize 2*(slot[5] == slot[7]) + 4*(slot[5] == slot[6]) + 0.5*(slot[2] == slot[6])
  + 4*(slot[4] == slot[3]) - 10*busiest;
subject to { forall(t in T) sum(c in C) (slot[c] == t) <= busiest; slot[1] != 3; }
