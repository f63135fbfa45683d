// A range starting at 0: list data read by value, a filtered sum.
int n = ...;
range R = 0..n;
float w[R] = ...;
dvar float+ x[R];
maximize sum(i in R) w[i] * x[i];
subject to {
  forall(i in R) x[i] <= i + 1;
  sum(i in R: i >= 1) x[i] <= 4;
}
