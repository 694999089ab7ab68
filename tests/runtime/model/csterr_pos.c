#include "macro_defs_normal.h"
switch(State){
case stance:
CstErr_Pos(0)=q1;
break; // end case stance
case flight:
break; // end case flight
case ring:
CstErr_Pos(0)=q0*q0+(q1-ringcz)*(q1-ringcz)-ringR*ringR;
break; // end case ring
case stick:
CstErr_Pos(0)=q1;
break; // end case stick
} // end switch(State)
#include "macro_undefs_normal.h"
