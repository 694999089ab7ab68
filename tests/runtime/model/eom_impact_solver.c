#include "macro_defs_normal.h"
switch(impacttype){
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
RHS(0)=mass*q0_t;
RHS(1)=mass*q1_t;
RHS(2)=0.0;
LHS_IMP=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_IMP);
Variables(2)=LHS_IMP(0); // new q_t = impact_operator( old q_t ) 
Variables(3)=LHS_IMP(1); // new q_t = impact_operator( old q_t ) 
break; // end case stance
case flight:
MAT(0,0)=mass;
MAT(0,1)=0.0;
MAT(1,0)=0.0;
MAT(1,1)=mass;
RHS(0)=mass*q0_t;
RHS(1)=mass*q1_t;
LHS_IMP=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_IMP);
Variables(2)=LHS_IMP(0); // new q_t = impact_operator( old q_t ) 
Variables(3)=LHS_IMP(1); // new q_t = impact_operator( old q_t ) 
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
RHS(0)=mass*q0_t;
RHS(1)=mass*q1_t;
RHS(2)=0.0;
LHS_IMP=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_IMP);
Variables(2)=LHS_IMP(0); // new q_t = impact_operator( old q_t ) 
Variables(3)=LHS_IMP(1); // new q_t = impact_operator( old q_t ) 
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
RHS(0)=mass*q0_t;
RHS(1)=mass*q1_t;
RHS(2)=0.0;
RHS(3)=0.0;
LHS_IMP=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_IMP);
Variables(2)=LHS_IMP(0); // new q_t = impact_operator( old q_t ) 
Variables(3)=LHS_IMP(1); // new q_t = impact_operator( old q_t ) 
break; // end case stick
} // end switch(impacttype)
#include "macro_undefs_normal.h"
