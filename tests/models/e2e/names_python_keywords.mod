// Python keywords and builtins and the program's own names as variables and a label.
dvar float+ v;
dvar float+ model;
dvar float+ lambda;
dvar float+ results;
dvar float+ stats;
dvar float+ solution;
dvar int+ len;
dvar float+ pass;
dvar boolean from;
minimize v + model + lambda + results + stats + solution + len + pass - from;
subject to {
  v >= 1; model >= 2; lambda >= 3; results >= 4; stats >= 5; solution >= 6;
  len >= 7; pass >= 8;
  print: v + model <= 100;
}
