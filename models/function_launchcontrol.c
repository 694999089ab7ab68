// Launch control, while CtrlFlag > 0: a force on the forward coordinate q1 that drives the
// forward speed towards CtrlVel with the gain CtrlGain, and a pitch feedback on q0 whose
// gain is zero. Coordinates are read from the evaluated state InVec.
inline void launchcontrol(const dcovector& InVec){
if(!(CtrlFlag>0)) return;
const double pitchgain=0.0;
RHS(0)-=pitchgain*q0_t;
RHS(1)-=CtrlGain*(q1_t-CtrlVel);
}//launchcontrol
