// Unit commitment: generators switched on per period, a start-up cost when one starts.
int nU = ...; int nP = ...; range U = 1..nU; range P = 1..nP;
float pmax[U] = ...; float pmin[U] = ...; float fixed[U] = ...; float var[U] = ...; float start[U] = ...;
float dem[P] = ...;
dvar boolean on[U][P]; dvar boolean st[U][P]; dvar float+ p[U][P];
minimize sum(u in U, t in P) (fixed[u] * on[u][t] + var[u] * p[u][t] + start[u] * st[u][t]);
subject to {
  forall(t in P) sum(u in U) p[u][t] >= dem[t];
  forall(u in U, t in P) p[u][t] <= pmax[u] * on[u][t];
  forall(u in U, t in P) p[u][t] >= pmin[u] * on[u][t];
  forall(u in U, t in P: t > 1) (on[u][t] == 1 && on[u][t-1] == 0) => st[u][t] == 1;
  forall(u in U) on[u][1] == 1 => st[u][1] == 1;
}
