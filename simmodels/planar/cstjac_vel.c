/*
 * Fills the Jacobian of the active velocity constraints, one row per constraint and one column per
 * speed q0_t to q5_t: three rows in stance, two in cslide, one in freefall and sliding. The zeros
 * are written too, so no entry of these rows survives from an earlier State. Multiplying a row by
 * the speeds gives the residual in csterr_vel.c.
 */
#include "macro_defs_normal.h"
switch(State){
case stance:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=l1-rfoot-r1z;
HybTemp5=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp6=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp7=sin(q0-q3);
HybTemp8=cos(q0-q3);
HybTemp9=HybTemp4*HybTemp2-r1x*HybTemp3;
// Derivative with respect to q0 of HybTemp5*cos(q0)+HybTemp6*sin(q0), the leg attachment point's
// offset along the main body's own x axis. The leg row holds that offset constant.
HybTemp10=HybTemp6*HybTemp1-HybTemp5*HybTemp0;
HybTemp11=r1x*HybTemp7+r1z*HybTemp8;
HybTemp12=-rfoot-r1x*HybTemp2-HybTemp4*HybTemp3;
CstJac_Vel(0,0)=0.0;
CstJac_Vel(0,1)=0.0;
CstJac_Vel(0,2)=0.0;
CstJac_Vel(0,3)=HybTemp9;
CstJac_Vel(0,4)=0.0;
CstJac_Vel(0,5)=1.0;
CstJac_Vel(1,0)=HybTemp10;
CstJac_Vel(1,1)=-HybTemp1;
CstJac_Vel(1,2)=HybTemp0;
CstJac_Vel(1,3)=HybTemp11;
CstJac_Vel(1,4)=HybTemp1;
CstJac_Vel(1,5)=-HybTemp0;
CstJac_Vel(2,0)=0.0;
CstJac_Vel(2,1)=0.0;
CstJac_Vel(2,2)=0.0;
CstJac_Vel(2,3)=HybTemp12;
CstJac_Vel(2,4)=1.0;
CstJac_Vel(2,5)=0.0;
break; // end case stance
case freefall:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp5=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp6=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp7=sin(q0-q3);
HybTemp8=cos(q0-q3);
HybTemp10=HybTemp6*HybTemp1-HybTemp5*HybTemp0;
HybTemp11=r1x*HybTemp7+r1z*HybTemp8;
CstJac_Vel(0,0)=HybTemp10;
CstJac_Vel(0,1)=-HybTemp1;
CstJac_Vel(0,2)=HybTemp0;
CstJac_Vel(0,3)=HybTemp11;
CstJac_Vel(0,4)=HybTemp1;
CstJac_Vel(0,5)=-HybTemp0;
break; // end case freefall
case sliding:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp5=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp6=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp7=sin(q0-q3);
HybTemp8=cos(q0-q3);
HybTemp10=HybTemp6*HybTemp1-HybTemp5*HybTemp0;
HybTemp11=r1x*HybTemp7+r1z*HybTemp8;
CstJac_Vel(0,0)=HybTemp10;
CstJac_Vel(0,1)=-HybTemp1;
CstJac_Vel(0,2)=HybTemp0;
CstJac_Vel(0,3)=HybTemp11;
CstJac_Vel(0,4)=HybTemp1;
CstJac_Vel(0,5)=-HybTemp0;
break; // end case sliding
case cslide:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=l1-rfoot-r1z;
HybTemp5=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp6=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp7=sin(q0-q3);
HybTemp8=cos(q0-q3);
HybTemp9=HybTemp4*HybTemp2-r1x*HybTemp3;
HybTemp10=HybTemp6*HybTemp1-HybTemp5*HybTemp0;
HybTemp11=r1x*HybTemp7+r1z*HybTemp8;
// Row order follows the multiplier columns of the cslide system in eom_accel_solver.c: leg first
// (column 6), foot height second (column 7).
CstJac_Vel(0,0)=HybTemp10;
CstJac_Vel(0,1)=-HybTemp1;
CstJac_Vel(0,2)=HybTemp0;
CstJac_Vel(0,3)=HybTemp11;
CstJac_Vel(0,4)=HybTemp1;
CstJac_Vel(0,5)=-HybTemp0;
CstJac_Vel(1,0)=0.0;
CstJac_Vel(1,1)=0.0;
CstJac_Vel(1,2)=0.0;
CstJac_Vel(1,3)=HybTemp9;
CstJac_Vel(1,4)=0.0;
CstJac_Vel(1,5)=1.0;
break; // end case cslide
} // end switch(State)
#include "macro_undefs_normal.h"
