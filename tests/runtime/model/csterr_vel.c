#include "macro_defs_normal.h"
switch(State){
case stance:
CstErr_Vel(0)=q1_t;
break; // end case stance
case flight:
break; // end case flight
case ring:
CstErr_Vel(0)=2.0*q0*q0_t+2.0*(q1-ringcz)*q1_t;
break; // end case ring
case stick:
CstErr_Vel(0)=q1_t;
CstErr_Vel(1)=q0_t;
break; // end case stick
} // end switch(State)
#include "macro_undefs_normal.h"
