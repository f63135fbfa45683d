// Farm planning: land, labour and water shared among crops (agricultural-economics exercise).
{string} Crops = ...;
{string} Resources = ...;
float netReturn[Crops] = ...;
float use[Resources][Crops] = ...;
float limit[Resources] = ...;
float minArea[Crops] = ...;
dvar float+ area[Crops];
maximize sum(c in Crops) netReturn[c] * area[c];
subject to {
  forall(r in Resources) sum(c in Crops) use[r][c] * area[c] <= limit[r];
  forall(c in Crops) area[c] >= minArea[c];
}
