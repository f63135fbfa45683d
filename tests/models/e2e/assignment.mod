// Three workers, three tasks, each worker one task; see compute_optima.py for the optimum.
{string} Workers = ...;
{string} Tasks = ...;
int cost[Workers][Tasks] = ...;

dvar boolean assign[Workers][Tasks];

minimize sum(w in Workers, t in Tasks) cost[w][t] * assign[w][t];

subject to {
  forall(w in Workers)
    oneTask: sum(t in Tasks) assign[w][t] == 1;
  forall(t in Tasks)
    oneWorker: sum(w in Workers) assign[w][t] == 1;
}
