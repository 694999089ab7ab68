/*
 * Supplies the constraint functions, energies, output quantities and event logic of a planar
 * two-body hopper as members of the simulator. The guards compute foot and slot positions and
 * their time derivatives from the current coordinates. The constraint-force functions switch
 * State, evaluate the equations of motion, read a multiplier from LHS_EOM and switch back.
 * EventsCheck tests for lift-off or touchdown, and EventsDo locates the event and changes the
 * state. Functions that use accelerations need a preceding evaluation in the state they are meant
 * for.
 */
#include "macro_defs_normal.h"
inline double guard_footx(){
return(q4_t-rfoot*q3_t-((l1-rfoot-r1z)*cos(q3)+r1x*sin(q3))*q3_t);
}//guard_footx

inline double guard_footx_t(){
return(q4_tt-rfoot*q3_tt-((l1-rfoot-r1z)*cos(q3)+r1x*sin(q3))*q3_tt+((l1-rfoot-r1z)*sin(q3)-r1x*cos(q3))*q3_t*q3_t);
}//guard_footx_t

// Height of the lowest point of the round foot; with q3=0 it is q5-l1+r1z, so the foot touches at
// q5=l1-r1z.
inline double guard_footz(){
return(q5-rfoot-(l1-rfoot-r1z)*cos(q3)-r1x*sin(q3));
}//guard_footz

inline double guard_footz_t(){
return(q5_t+((l1-rfoot-r1z)*sin(q3)-r1x*cos(q3))*q3_t);
}//guard_footz_t

inline double guard_footz_tt(){
return(q5_tt+((l1-rfoot-r1z)*sin(q3)-r1x*cos(q3))*q3_tt+((l1-rfoot-r1z)*cos(q3)+r1x*sin(q3))*q3_t*q3_t);
}//guard_footz_tt

inline double guard_slot(){
return((q4-q1+r1x*cos(q3)+r1z*sin(q3))*cos(q0)+(q2-q5+r1x*sin(q3)-r1z*cos(q3))*sin(q0)-r0x);
}//guard_slot

inline double guard_slot_t(){
const double tmp0=sin(q0);
const double tmp1=cos(q0);
const double tmp2=sin(q3);
const double tmp3=cos(q3);
const double tmp4=q4-q1+r1x*tmp3+r1z*tmp2;
const double tmp5=q2-q5+r1x*tmp2-r1z*tmp3;
const double tmp6=q4_t-q1_t+(r1z*tmp3-r1x*tmp2)*q3_t;
const double tmp7=q2_t-q5_t+(r1x*tmp3+r1z*tmp2)*q3_t;
return((tmp5*tmp1-tmp4*tmp0)*q0_t+tmp1*tmp6+tmp0*tmp7);
}//guard_slot_t

// The factors 2.0 are the cross terms between the rotation rate q0_t and the relative velocities;
// a change to guard_slot() must be carried through both derivatives.
inline double guard_slot_tt(){
const double tmp0=sin(q0);
const double tmp1=cos(q0);
const double tmp2=sin(q3);
const double tmp3=cos(q3);
const double tmp4=q4-q1+r1x*tmp3+r1z*tmp2;
const double tmp5=q2-q5+r1x*tmp2-r1z*tmp3;
const double tmp6=q4_t-q1_t+(r1z*tmp3-r1x*tmp2)*q3_t;
const double tmp7=q2_t-q5_t+(r1x*tmp3+r1z*tmp2)*q3_t;
const double tmp8=q4_tt-q1_tt+(r1z*tmp3-r1x*tmp2)*q3_tt-(r1z*tmp2+r1x*tmp3)*q3_t*q3_t;
const double tmp9=q2_tt-q5_tt+(r1x*tmp3+r1z*tmp2)*q3_tt+(r1z*tmp3-r1x*tmp2)*q3_t*q3_t;
return(tmp8*tmp1-2.0*tmp6*tmp0*q0_t-tmp4*(tmp1*q0_t*q0_t+tmp0*q0_tt)+tmp9*tmp0+2.0*tmp7*tmp1*q0_t+tmp5*(tmp1*q0_tt-tmp0*q0_t*q0_t));
}//guard_slot_tt

// PerN is truncated: 2.7 takes the section at impacts 2, 4, 6. Model_ParametersOk demands at least
// 1, which keeps the divisor from being zero.
inline bool Map_Function(){
return(Impact && (State==stance) && ImpactCounter%((unsigned)PerN)==0);
}//Map_Function

#include "function_Controller.c"//sourcefile

#include "function_SetSlopeDev.c"//sourcefile

#include "function_mavg.c"//sourcefile

inline double RealTime(){
return GetTime()*0.14392205388435622;}//RealTime

// The added term turns the slope part of PE() into m1*g*sin(gamma)*(q1-q4), which does not change
// with the distance travelled.
inline double PEmod(){
return PE()+sin(gamma)*(m0+m1)*g*q1;}//PEmod

inline double TEmod(){
return KE()+PEmod();}//TEmod

inline double q3_t_init(){
return VariablesSet(9);}//q3_t_init

inline double q0_t_init(){
return VariablesSet(6);}//q0_t_init

// the values of the record functions below at their last call, per simulator
double DeltaTE_previous=0.0;
double HopLength_last=0.0;
double HopTime_last=0.0;
// Each call moves the reference: energies 5.0 and then 4.8 give -0.2, and a repeat at the same
// state gives 0.
inline double DeltaTE(){
double& previous=DeltaTE_previous;
double current=PE()+KE();
double result=current-previous;
previous=current;
return result;}//DeltaTE

// The term rfoot*q3 takes out the rolling of the foot, so the value stays constant while the foot
// rolls without slipping.
inline double Foot_x(){
return(q4+r1x*cos(q3)-(l1-rfoot-r1z)*sin(q3)-rfoot*q3);
}//Foot_x

// The first impact stores its position and returns 0; positions 1.0 and then 1.4 give 0.4. A
// second call at one impact gives 0.
inline double HopLength(){
double& last=HopLength_last;
if(!Impact) return 0.0;
double current=Foot_x();
double result=(ImpactCounter==1)?0.0:current-last;
last=current;
return result;}//HopLength

inline double HopTime(){
double& last=HopTime_last;
if(!Impact) return 0.0;
double current=GetTime();
double result=(ImpactCounter==1)?0.0:current-last;
last=current;
return result;}//HopTime

inline double fLbody(){
return launch_fbody(Variables,Time,true);}//fLbody

inline double tauLbody(){
return launch_taubody(Variables);}//tauLbody

inline double fLbody_scaled(){
return launch_fbody(Variables,Time,true)*3.9485250000000005;}//fLbody_scaled

inline double tauLbody_scaled(){
return launch_taubody(Variables)*0.80234028;}//tauLbody_scaled

inline double sign_vrel(){
return 0.0;}//sign_vrel

inline double coulomb_ratio(){
return -sign_vrel()*FootMu;}//coulomb_ratio

// Distance to the friction limit: FootMu=0.5, a normal force of 10 and a tangential force of -4
// give 1.
inline double friction_margin(){
return FootMu*cst_force_footz()-fabs(cst_force_footx());}//friction_margin

inline double coulomb_power(){
if(State==cslide) return sign_vrel()*FootMu*guard_footx();
return 0.0;}//coulomb_power

inline double coulomb_dpower(){
return -sign_vrel()*FootMu*guard_footx_t();}//coulomb_dpower

// Force for an assumed state, read while statein is active and negated. The old state is restored
// afterwards, but this function does not put LHS_EOM back.
inline double cst_force_footx(StateList statein){
double result;
StateList savedstate=State;
ChangeState(statein,true);
switch(State){
case stance:
(*this)(Variables, Time, VariablesTemp);
result=-LHS_EOM(8);
break; // end case stance
case freefall:
result=0.0;
break; // end case freefall
case sliding:
result=0.0;
break; // end case sliding
case cslide:
result=0.0;
break; // end case cslide
default:
(*this)(Variables, Time, VariablesTemp);
result=-LHS_EOM(8);
} // end switch(State)
ChangeState(savedstate,true);
return(result);
}//cst_force_footx

inline double cst_force_footx(){
return(cst_force_footx(State));}//cst_force_footx

inline double cst_impulse_footx(){
if(!Impact) return 0.0;
if(State==freefall || State==sliding || State==cslide) return 0.0;
return -LHS_IMP(8);}//cst_impulse_footx

// Multipliers follow the six accelerations in an order that depends on the state: stance has footz
// 6, slot 7, footx 8, but cslide has slot 6, footz 7.
inline double cst_force_footz(StateList statein){
double result;
StateList savedstate=State;
ChangeState(statein,true);
switch(State){
case stance:
(*this)(Variables, Time, VariablesTemp);
result=-LHS_EOM(6);
break; // end case stance
case freefall:
result=0.0;
break; // end case freefall
case sliding:
result=0.0;
break; // end case sliding
case cslide:
(*this)(Variables, Time, VariablesTemp);
result=-LHS_EOM(7);
break; // end case cslide
default:
(*this)(Variables, Time, VariablesTemp);
result=-LHS_EOM(6);
} // end switch(State)
ChangeState(savedstate,true);
return(result);
}//cst_force_footz

inline double cst_force_footz(){
return(cst_force_footz(State));}//cst_force_footz

inline double cst_impulse_footz(){
if(!Impact) return 0.0;
if(State==cslide) return -LHS_IMP(7);
if(State==freefall || State==sliding) return 0.0;
return -LHS_IMP(6);}//cst_impulse_footz

inline double cst_force_slot(StateList statein){
double result;
StateList savedstate=State;
ChangeState(statein,true);
(*this)(Variables, Time, VariablesTemp);
switch(State){
case freefall:
case sliding:
case cslide:
result=-LHS_EOM(6);
break; // end case cslide
default:
result=-LHS_EOM(7);
} // end switch(State)
ChangeState(savedstate,true);
return(result);
}//cst_force_slot

inline double cst_force_slot(){
return(cst_force_slot(State));}//cst_force_slot

inline double cst_impulse_slot(){
if(!Impact) return 0.0;
if(State==freefall || State==sliding || State==cslide) return -LHS_IMP(6);
return -LHS_IMP(7);}//cst_impulse_slot

inline double guard_footz_tt(StateList statein){
double result;
StateList savedstate=State;
ChangeState(statein,true);
(*this)(Variables, Time, VariablesTemp);
switch(State){
case freefall:
case sliding:
result=guard_footz_tt();
break; // end case sliding
default:
result=0.0;
} // end switch(State)
ChangeState(savedstate,true);
return(result);
}//guard_footz_tt

inline double KE(){
return(0.5*(i0*q0_t*q0_t+m0*(q1_t*q1_t+q2_t*q2_t)+i1*q3_t*q3_t+m1*(q4_t*q4_t+q5_t*q5_t)));
}//KE

// Gravity on a slope plus a spring energy quadratic in deflection tmp0 and angle tmp1. With
// positive EI and LSpring the spring part cannot be negative while ODMult squared is at most 4/3.
inline double PE(){
const double tmp0=(q1-q4)*sin(q0)+(q2-q5)*cos(q0)+r0z-r1x*sin(q0-q3)-r1z*cos(q0-q3);
const double tmp1=q0-q3-alpha;
return(m0*g*(q2*cos(gamma)-q1*sin(gamma))+m1*g*(q5*cos(gamma)-q4*sin(gamma))+6.0*EI/(LSpring*LSpring*LSpring)*tmp0*tmp0-6.0*ODMult*EI/(LSpring*LSpring)*tmp0*tmp1+2.0*EI/LSpring*tmp1*tmp1);
}//PE

inline double TE(){
return( KE()+PE() );
}//TE

inline double COMx(){
return((m0*q1+m1*q4)/(m0+m1));
}//COMx

inline double COMy(){
return(0.0);
}//COMy

inline double COMz(){
return((m0*q2+m1*q5)/(m0+m1));
}//COMz

inline void EventsDo(){
switch(State){
case stance:
if(cst_force_footz()<0){
FindRoot(&Hybrid::cst_force_footz);
ChangeState(freefall);
}
break; // end case stance
case freefall:
// Downward velocity is required too, because just after lift-off the height can be marginally
// below zero while the foot is rising.
if(guard_footz()<0 && guard_footz_t()<0){
FindRoot(&Hybrid::guard_footz,&Hybrid::guard_footz_t);
DoImpact(stance);
// The foot stays down if the ground would push on it or if free motion would accelerate it
// downwards; otherwise it leaves again.
if(cst_force_footz(stance)>0.0 || guard_footz_tt(freefall)<0.0){
ChangeState(stance);
}
else{
ChangeState(freefall);
}
}
break; // end case freefall
case sliding:
break; // end case sliding
case cslide:
break; // end case cslide
} // end switch(State)
}//EventsDo

// Tests the same conditions as EventsDo() without acting on them, so the two must change together.
inline bool EventsCheck(){
switch(State){
case stance:
return(cst_force_footz()<0);
break; // end case stance
case freefall:
return(guard_footz()<0 && guard_footz_t()<0);
break; // end case freefall
case sliding:
return(false);
break; // end case sliding
case cslide:
return(false);
break; // end case cslide
} // end switch(State)
return(false);
}//EventsCheck

#include "macro_undefs_normal.h"
