// Length of the last hop: the change of the foot's x position Foot_x() from the previous
// impact to the current one. 0.0 between impacts and at the first impact; calls at the same
// impact return the same length.
inline double HopLength(){
static bool have=false;
static unsigned impact_seen=0;
static double x_prev=0.0;
static double length=0.0;
if(!Impact) return 0.0;
if(!have || ImpactCounter!=impact_seen){
  const double x=Foot_x();
  length=have?x-x_prev:0.0;
  x_prev=x;
  impact_seen=ImpactCounter;
  have=true;
}
return length;
}//HopLength
