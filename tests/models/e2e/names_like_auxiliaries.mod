// Names shaped like the auxiliary and derived names of generated programs.
{int} S = ...;
int S_index = ...;
float X__map = ...;
dvar int+ neq_flag_c0;
dvar int _x[S];
dvar int x_[S];
maximize neq_flag_c0 + sum(s in S) (_x[s] + x_[s]);
subject to {
  neq_flag_c0 != S_index;
  neq_flag_c0 <= 5;
  forall(s in S) _x[s] <= s;
  forall(s in S) x_[s] <= X__map;
  forall(s in S) _x[s] >= -1;
  forall(s in S) x_[s] >= -1;
}
