// Change of the total energy TE() since the previous call (0.0 at the first call).
inline double DeltaTE(){
static bool first=true;
static double te_prev=0.0;
const double te=TE();
const double change=first?0.0:te-te_prev;
first=false;
te_prev=te;
return change;
}//DeltaTE
