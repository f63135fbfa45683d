// Items taken within a weight limit, with a bonus for each day an item is used. The bans of
// items on days and the days themselves are empty in this data.
tuple Ban { string item; int day; }
{string} Items = ...;
{Ban} Bans = ...;
int days = ...;
range Days = 1..days;
float value[Items] = ...;
float weight[Items] = ...;
float dayBonus[Days] = ...;
dvar boolean take[Items];
dvar boolean onDay[Items][Days];

maximize sum(i in Items) value[i] * take[i] + sum(i in Items, d in Days) dayBonus[d] * onDay[i][d];

subject to {
  sum(i in Items) weight[i] * take[i] <= 7;
  forall(b in Bans) onDay[b.item][b.day] == 0;
  forall(i in Items, d in Days) onDay[i][d] <= take[i];
  forall(b in Bans: b.day > 0) take[b.item] == 0;
}
