// A declared lower bound below zero leaves int+ non-negative.
{string} S = {"a", "b"};
dvar int+ k[S] in -3..4;
minimize sum(s in S) k[s];
