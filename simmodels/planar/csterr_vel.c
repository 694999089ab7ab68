/*
 * Computes the velocity-level residual of each constraint active in the current State, zero when
 * the speeds respect it. Each residual is linear in the rates q0_t to q5_t and uses the
 * coefficients that cstjac_vel.c stores as a row, so a changed row or row order must change there
 * too. A State without a case leaves CstErr_Vel untouched.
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
HybTemp10=HybTemp6*HybTemp1-HybTemp5*HybTemp0;
HybTemp11=r1x*HybTemp7+r1z*HybTemp8;
HybTemp12=-rfoot-r1x*HybTemp2-HybTemp4*HybTemp3;
CstErr_Vel(0)=HybTemp9*q3_t+q5_t;
CstErr_Vel(1)=HybTemp10*q0_t-HybTemp1*q1_t+HybTemp0*q2_t+HybTemp11*q3_t+HybTemp1*q4_t-HybTemp0*q5_t;
// Rolling condition: horizontal speed of the foot's material point at the ground. With r1x=0,
// rfoot=0.1, HybTemp4=0.6 and q3=0, q3_t=2 needs q4_t=1.4 for a zero residual.
CstErr_Vel(2)=HybTemp12*q3_t+q4_t;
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
CstErr_Vel(0)=HybTemp10*q0_t-HybTemp1*q1_t+HybTemp0*q2_t+HybTemp11*q3_t+HybTemp1*q4_t-HybTemp0*q5_t;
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
CstErr_Vel(0)=HybTemp10*q0_t-HybTemp1*q1_t+HybTemp0*q2_t+HybTemp11*q3_t+HybTemp1*q4_t-HybTemp0*q5_t;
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
// Here the leg constraint comes first and foot height second, the reverse of stance, so an index
// has no meaning without State.
CstErr_Vel(0)=HybTemp10*q0_t-HybTemp1*q1_t+HybTemp0*q2_t+HybTemp11*q3_t+HybTemp1*q4_t-HybTemp0*q5_t;
CstErr_Vel(1)=HybTemp9*q3_t+q5_t;
break; // end case cslide
} // end switch(State)
#include "macro_undefs_normal.h"
