// Launch control: a PD force on the launch contact point of the main body,
// at offset (-0.8 l1, 1.1 l1) in its frame, driving it at the speed LaunchVel,
// and a PD pitch torque. Both act only while CtrlFlag > 0.
inline double launch_contact_xpos(const dcovector& InVec){
return(q1-0.8*l1*cos(q0)+1.1*l1*sin(q0));
}//launch_contact_xpos

// The launch point's position at the start of a launch, per simulator.
struct LaunchState {
  double xinit=0.0;
  int cnt=0;
} LaunchCarry;
inline double launch_fbody(const dcovector& InVec, double InClock, bool skipinit){
double& xinit=LaunchCarry.xinit;
int& cnt=LaunchCarry.cnt;
if(!(CtrlFlag>0)) return 0.0;
if(skipinit || InClock!=0.0 || cnt!=0){
  cnt=0;
}
else{
  xinit=launch_contact_xpos(InVec);
  std::cout.precision(16);
  std::cout<<cnt<<": InClock="<<InClock<<" xinit="<<xinit<<std::endl;
  cnt=1;
}
const double x=launch_contact_xpos(InVec);
const double xd=q1_t+q0_t*l1*(0.8*sin(q0)+1.1*cos(q0));
return(-LaunchKp*(x-xinit-LaunchVel*InClock)-(xd-LaunchVel)*LaunchKd);
}//launch_fbody

inline double launch_taubody(const dcovector& InVec){
if(!(CtrlFlag>0)) return 0.0;
return(-PitchKp*(q0-PitchRef)-(q0_t-PitchRateRef)*PitchKd);
}//launch_taubody

// Generalised force f G of the horizontal launch force, G = d(contact x)/dq,
// plus the pitch torque on q0.
inline void launch_control(const dcovector& InVec, double t){
if(!(CtrlFlag>0)) return;
const double tau=launch_taubody(InVec);
const double f=launch_fbody(InVec,t,false);
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=0.8*l1*HybTemp0+1.1*l1*HybTemp1;
RHS(0)+=HybTemp2*f+tau;
RHS(1)+=f;
}//launch_control
