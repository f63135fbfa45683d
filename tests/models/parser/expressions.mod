// Operators, functions, min and max, dexpr substitution
int n = 4;
range R = 1..n;
float c[R] = [1, 2, 3, 4];
dvar float x[R];
dvar float w;
dexpr float total = sum(i in R) c[i] * x[i];
dexpr float scaled = 2 * w;
maximize total + scaled - -2 + (n div 2) * w + (n mod 3) + n % 2 + minl(1, w) + max(1, 2)
  + sqrt(4) + abs(w) + min(i in R: i > 1) c[i] + sum(i in R) c[i] * x[i] + 5;
subject to {
  total <= 100;
  w == (n > 2 ? 1 : 0) + -w;
  x[n - 1 + 1] + x[(n + 1) * 1 - 1] + x[-1 + 2] >= 0;
}
