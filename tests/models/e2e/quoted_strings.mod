// Strings with quotes, backslashes, the word true and characters outside ASCII.
{string} S = ...;
dvar float+ x[S];
minimize sum(s in S) x[s];
subject to {
  x["it's true"] >= 1;
  forall(s in S: s != "q\"uote\\") lab: x[s] >= 0.5;
}
