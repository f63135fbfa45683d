// Every kind of declaration
using CP;
tuple Arc { int orig; int dest; float cost; }
tuple Pair { string a; boolean b; };
int n = 3;
int m;
param float f = ...;
string s = "a\"b";
boolean flag = true;
range R = 1..n;
range R0 = -1..(n-1)*2;
{int} K = {3, 1, 3, 2};
{string} C = {"red", "green"};
{float} G;
{string} Ext = ...;
set Any = ...;
{Arc} Arcs = {<1, 2, 3.5>, <2, 3, 1>};
{Arc} MoreArcs = ...;
Arc arcs[K] = ...;
float c[R] = [1, 2.5, -3];
int d[1..2][C] = [[1, 2], [3, 4]];
float e[K, C];
float cost[Arcs] = ...;
dvar float+ x[R];
dvar int y[1..n][C];
dvar boolean z;
dvar int+ u[Arcs];
dvar float w[R0];
dexpr float total = sum(i in R) c[i] * x[i];
