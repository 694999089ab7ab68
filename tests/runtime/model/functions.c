#include "macro_defs_normal.h"
inline double guard_z(){
return(q1);
}//guard_z

inline double guard_z_t(){
return(q1_t);
}//guard_z_t

inline double guard_z_tt(){
return(q1_tt);
}//guard_z_tt

inline double cst_force_z(StateList statein){
double result=0.0;
StateList savedstate=State;
ChangeState(statein,true);
switch(State){
case stance:
(*this)(Variables, VariablesTemp);
result=-LHS_EOM(2);
break; // end case stance
case flight:
result=0.0;
break; // end case flight
case ring:
result=0.0;
break; // end case ring
case stick:
(*this)(Variables, VariablesTemp);
result=-LHS_EOM(2);
break; // end case stick
} // end switch(State)
ChangeState(savedstate,true);
return(result);
}//cst_force_z

inline double cst_force_z(){
return(cst_force_z(State));}//cst_force_z

inline double KE(){
return(0.5*mass*(q0_t*q0_t+q1_t*q1_t));
}//KE

inline double PE(){
return(mass*grav*q1+0.5*kx*q0*q0);
}//PE

inline double TE(){
return( KE()+PE() );
}//TE

inline bool Map_Function(){
return(Impact && ImpactCounter%((unsigned)(int)PerN)==0);
}//Map_Function

inline bool Controller(){
return(true);
}//Controller

inline void EventsDo(){
switch(State){
case stance:
if(cst_force_z()<0){
FindRoot(&Hybrid::cst_force_z);
ChangeState(flight);
}
break; // end case stance
case flight:
if(guard_z()<0 && guard_z_t()<0){
FindRoot(&Hybrid::guard_z,&Hybrid::guard_z_t);
double vz=q1_t;
DoImpact(stance);
if(erest>0.0){
q1_t=-erest*vz;
ChangeState(flight);
}
else if(cst_force_z(stance)>0.0){
ChangeState(stance);
}
else{
ChangeState(flight);
}
}
break; // end case flight
case ring:
break; // end case ring
case stick:
break; // end case stick
} // end switch(State)
}//EventsDo

inline bool EventsCheck(){
switch(State){
case stance:
return(cst_force_z()<0);
break; // end case stance
case flight:
return(guard_z()<0 && guard_z_t()<0);
break; // end case flight
case ring:
return(false);
break; // end case ring
case stick:
return(false);
break; // end case stick
} // end switch(State)
return(false);
}//EventsCheck

// Probes of the event locators, not part of the ball's physics: a jump
// from probe_hi to probe_lo where x passes probe_x, and the cubic
// (probe_a (x - probe_x))^3 with its time derivative.
double probe_x = 0.0;
double probe_a = 1.0;
double probe_hi = 1.0;
double probe_lo = -1.0;
inline double probe_jump(){
return(q0<probe_x ? probe_hi : probe_lo);
}//probe_jump

inline double probe_cubic(){
const double u=probe_a*(q0-probe_x);
return(u*u*u);
}//probe_cubic

inline double probe_cubic_t(){
const double u=probe_a*(q0-probe_x);
return(3.0*u*u*probe_a*q0_t);
}//probe_cubic_t

#include "macro_undefs_normal.h"
