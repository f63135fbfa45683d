// Tuple array: records read by field.
tuple Job { float dur; float weight; }
{string} Jobs = ...;
Job info[Jobs] = ...;
dvar boolean pick[Jobs];
maximize sum(j in Jobs) info[j].weight * pick[j];
subject to {
  sum(j in Jobs) info[j].dur * pick[j] <= 10;
}
