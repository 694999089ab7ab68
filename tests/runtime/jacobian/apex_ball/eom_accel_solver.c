#include "macro_defs_eom.h"
// free flight under gravity in both states
MAT(0,0)=1.0;
MAT(0,1)=0.0;
MAT(1,0)=0.0;
MAT(1,1)=1.0;
RHS(0)=0.0;
RHS(1)=-grav;
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
OutVec(0)=InVec(2);
OutVec(1)=InVec(3);
OutVec(2)=LHS_EOM(0);
OutVec(3)=LHS_EOM(1);
#include "macro_undefs_eom.h"
