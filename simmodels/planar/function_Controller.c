// Discrete controller, run once per step after the event handling.
// At impacts: counts controlled hops down, trims the launch speed from the
// averaged launch force, applies the slope deviation and records the largest
// forward travel; between impacts: keeps the peak foot height of the flight.
// What the controller carries from step to step: a member, so that every
// copy of the simulator carries its own.
struct ControllerState {
  bool first=true;   // no step controlled yet
  double q1min=0.0;  // q1 at the first controlled step
  int i=0;           // controlled hops
  double vld=0.0;    // launch-speed trim per hop
} ControllerCarry;
inline bool Controller(){
bool& first=ControllerCarry.first;
double& q1min=ControllerCarry.q1min;
int& i=ControllerCarry.i;
double& vld=ControllerCarry.vld;
const unsigned nc=64;
const double dfdVL=-0.2;
if(first){
  q1min=q1;
  first=false;
}
if(Impact){
  if(CtrlFlag>0){
    CtrlFlag-=1;
    i+=1;
    CtrlCount=i;
    if(MapCounter>=nc){
      if(MapCounter%nc==0) vld=-(fLbody_mavg()/dfdVL)/nc;
      LaunchVel+=vld;
    }
  }
  else{
    CtrlFlag=0;
  }
  if(SlopeFlag==1) SetSlopeDev(false);
  if(SlopeFlag>1) SetSlopeDev(true);
  ISFNumer=0;
  const double travel=q1-q1min;
  if(travel>CtrlDistMax){
    CtrlDistMax=travel;
    CtrlDistMap=MapCounter;
  }
}
else{
  const double height=guard_footz();
  if(height>ISFNumer) ISFNumer=height;
}
return true;
}//Controller
