#include "macro_defs_normal.h"
switch(State){
case stance:
CstJac_Pos(0,0)=0.0;
CstJac_Pos(0,1)=1.0;
break; // end case stance
case flight:
break; // end case flight
case ring:
CstJac_Pos(0,0)=2.0*q0;
CstJac_Pos(0,1)=2.0*(q1-ringcz);
break; // end case ring
case stick:
CstJac_Pos(0,0)=0.0;
CstJac_Pos(0,1)=1.0;
break; // end case stick
} // end switch(State)
#include "macro_undefs_normal.h"
