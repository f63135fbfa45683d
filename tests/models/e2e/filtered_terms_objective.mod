// Comparisons used as numbers under filters that read several iterators, data and tuple
// fields, in nested sums, counts and conditionals, each reading a shifted index.
tuple Job { int day; int w; }
{Job} jobs = {<1, 2>, <3, 1>, <2, 3>};
int w[1..3] = [1, 0, 2];
dvar int s[1..3] in 0..2;

maximize sum(i in 1..3, j in 1..3: i < j && w[i] > 0) 2*(s[j] - s[i+1] >= 1)
       + sum(i in 1..3: i > 1, j in 1..3: j < 3) (s[i-1] <= s[j+1])
       + sum(i in 1..3: i < 3) sum(j in 1..3: j > i) 1.5*(1 - (s[i+1] == s[j-1]))
       + sum(i in 1..3: i < 3) sum(j in 1..2) (s[i+1] >= j)
       + sum(i in 1..3: i > 1, j in i..3) (s[i-1] >= j - 1)
       + sum(b in jobs: b.day < 3) b.w*(s[b.day+1] >= 1)
       + sum(d in 1..3) (d < 3 ? 3*(s[d+1] == 0) : 0)
       + sum(d in 1..3) (d >= 2 ? -(s[d-1] == 2) : 0)
       - 2*sum(i in 1..3) s[i];
