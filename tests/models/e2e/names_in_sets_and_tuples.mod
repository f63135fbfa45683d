// The program's own names and Python keywords as sets, data, tuple types, fields, iterators and labels.
{string} from = ...;
float len[from] = ...;
tuple pass { string lambda; float print; }
{pass} results = ...;
dvar float+ stats[from];
dvar float+ gp;
minimize sum(v in from) len[v] * stats[v] + gp;
subject to {
  forall(lambda in from) ct: stats[lambda] >= 1;
  forall(r in results) gp >= r.print;
}
