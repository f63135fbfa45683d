// Declared bounds with lo > hi.
int lo = 5;
dvar int x in lo..3;
minimize x;
