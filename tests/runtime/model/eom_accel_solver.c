#include "macro_defs_eom.h"
switch(State){
case stance:
MAT(0,0)=mass;
MAT(0,1)=0.0;
MAT(0,2)=0.0;
MAT(1,0)=0.0;
MAT(1,1)=mass;
MAT(1,2)=1.0;
MAT(2,0)=0.0;
MAT(2,1)=1.0;
MAT(2,2)=0.0;
RHS(0)=-kx*q0;
RHS(1)=-mass*grav+klift*q0;
RHS(2)=0.0;
MATTemp=MAT;
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
OutVec(0)=InVec(2); // q = integral(q_t,t)
OutVec(1)=InVec(3); // q = integral(q_t,t)
OutVec(2)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(3)=LHS_EOM(1); // q_t = integral(q_tt,t)
break; // end case stance
case flight:
MAT(0,0)=mass;
MAT(0,1)=0.0;
MAT(1,0)=0.0;
MAT(1,1)=mass;
RHS(0)=-kx*q0;
RHS(1)=-mass*grav+klift*q0;
MATTemp=MAT;
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
OutVec(0)=InVec(2); // q = integral(q_t,t)
OutVec(1)=InVec(3); // q = integral(q_t,t)
OutVec(2)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(3)=LHS_EOM(1); // q_t = integral(q_tt,t)
break; // end case flight
case ring:
HybTemp0=2.0*q0;
HybTemp1=2.0*(q1-ringcz);
MAT(0,0)=mass;
MAT(0,1)=0.0;
MAT(0,2)=HybTemp0;
MAT(1,0)=0.0;
MAT(1,1)=mass;
MAT(1,2)=HybTemp1;
MAT(2,0)=HybTemp0;
MAT(2,1)=HybTemp1;
MAT(2,2)=0.0;
RHS(0)=-kx*q0;
RHS(1)=-mass*grav+klift*q0;
RHS(2)=-2.0*q0_t*q0_t-2.0*q1_t*q1_t;
MATTemp=MAT;
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
OutVec(0)=InVec(2); // q = integral(q_t,t)
OutVec(1)=InVec(3); // q = integral(q_t,t)
OutVec(2)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(3)=LHS_EOM(1); // q_t = integral(q_tt,t)
break; // end case ring
case stick:
MAT(0,0)=mass;
MAT(0,1)=0.0;
MAT(0,2)=0.0;
MAT(0,3)=1.0;
MAT(1,0)=0.0;
MAT(1,1)=mass;
MAT(1,2)=1.0;
MAT(1,3)=0.0;
MAT(2,0)=0.0;
MAT(2,1)=1.0;
MAT(2,2)=0.0;
MAT(2,3)=0.0;
MAT(3,0)=1.0;
MAT(3,1)=0.0;
MAT(3,2)=0.0;
MAT(3,3)=0.0;
RHS(0)=-kx*q0;
RHS(1)=-mass*grav+klift*q0;
RHS(2)=0.0;
RHS(3)=0.0;
MATTemp=MAT;
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
OutVec(0)=InVec(2); // q = integral(q_t,t)
OutVec(1)=InVec(3); // q = integral(q_t,t)
OutVec(2)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(3)=LHS_EOM(1); // q_t = integral(q_tt,t)
break; // end case stick
} // end switch(State)
#include "macro_undefs_eom.h"
