// Workers given tasks 1..3: each task takes between lo and hi workers, a worker below a
// task's level pays a training cost, incompatible pairs get different tasks, and a worker's
// bounds come from rows rather than the declaration.
tuple Pair { int a; int b; }
int workers = ...;
range W = 1..workers;
range T = 1..3;
float cost[W][T] = ...;
int level[W] = ...;
int lo[T] = ...;
int hi[T] = ...;
float training = ...;
{Pair} apart = ...;
dvar int task[W];

minimize sum(w in W, t in T) cost[w][t] * (task[w] == t) + sum(w in W) training * (task[w] > level[w]);

subject to {
  forall(w in W) { task[w] >= 1; task[w] <= 3; }
  forall(t in T) sum(w in W) (task[w] == t) >= lo[t];
  forall(t in T) sum(w in W) (task[w] == t) <= hi[t];
  forall(p in apart) task[p.a] != task[p.b];
}
