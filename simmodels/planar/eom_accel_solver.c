/*
 * Evaluates the equations of motion: from coordinates and speeds in InVec it produces their time
 * derivatives in OutVec. Each case builds one linear system, with the mass block and constraint
 * columns on top and the constraint rows below, whose unknowns are six accelerations followed by
 * one multiplier per active constraint. The hooks then add forces to RHS or alter MAT, and only
 * after them is the system copied and solved. HybTemp is scratch storage that the hooks overwrite,
 * so every use of it has to come before the first hook call.
 */
#include "macro_defs_eom.h"
switch(State){
case stance:
// Any State without its own case is solved as stance, with all three constraints; csterr_vel.c and
// cstjac_vel.c have no such fallback.
default:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=sin(q0-q3);
HybTemp5=cos(q0-q3);
HybTemp6=l1-rfoot-r1z;
// HybTemp7 and HybTemp8 locate the leg's attachment point, offset (r1x, r1z) in the lower body's
// frame, relative to (q1, q2). The second has its sign reversed: it is q2 minus the point's
// height.
HybTemp7=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp8=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
// Time derivatives of HybTemp7 and HybTemp8, needed only for the velocity-product term HybTemp31.
HybTemp9=q4_t-q1_t+(r1z*HybTemp3-r1x*HybTemp2)*q3_t;
HybTemp10=q2_t-q5_t+(r1x*HybTemp3+r1z*HybTemp2)*q3_t;
// First spring coordinate: separation of (q1, q2) from the attachment point along the main body's
// z axis, plus r0z. It is zero where the linear spring is undeflected; HybTemp12 is the matching
// angular coordinate, zero at q0-q3=alpha.
HybTemp11=(q1-q4)*HybTemp0+(q2-q5)*HybTemp1+r0z-r1x*HybTemp4-r1z*HybTemp5;
HybTemp12=q0-q3-alpha;
// Partial derivatives of HybTemp11 with respect to q0 (HybTemp13) and q3 (HybTemp14). They serve
// twice: for the deflection rate in HybTemp23 and for turning the spring force into generalised
// forces in RHS.
HybTemp13=(q1-q4)*HybTemp1-(q2-q5)*HybTemp0-r1x*HybTemp5+r1z*HybTemp4;
HybTemp14=r1x*HybTemp5-r1z*HybTemp4;
// Entries of the symmetric 2 x 2 spring stiffness: diagonal HybTemp15 and HybTemp17, coupling
// HybTemp16. With EI=1, LSpring=0.5 and ODMult=1 they are 96, 8 and -24. LSpring must not be zero.
// nmdamp_force builds the same matrix on its own to find the modes, so the two have to stay equal.
HybTemp15=12.0*EI/(LSpring*LSpring*LSpring);
HybTemp16=-6.0*ODMult*EI/(LSpring*LSpring);
HybTemp17=4.0*EI/LSpring;
// HybTemp20 to HybTemp22 form a symmetric damping matrix with eigenvalues c1*c1 and c2*c2 and axes
// turned by the angle c3. Squaring keeps it from feeding energy in, whatever the signs of c1 and
// c2. At c3=0 it reduces to c1*c1 and c2*c2 on the diagonal with no coupling.
HybTemp18=cos(c3);
HybTemp19=sin(c3);
HybTemp20=c1*c1*HybTemp18*HybTemp18+c2*c2*HybTemp19*HybTemp19;
HybTemp21=(c2*c2-c1*c1)*HybTemp18*HybTemp19;
HybTemp22=c1*c1*HybTemp19*HybTemp19+c2*c2*HybTemp18*HybTemp18;
HybTemp23=HybTemp13*q0_t+HybTemp0*q1_t+HybTemp1*q2_t+HybTemp14*q3_t-HybTemp0*q4_t-HybTemp1*q5_t;
HybTemp24=q0_t-q3_t;
// Spring force and, on the next line, spring torque: stiffness times deflection plus damping times
// deflection rate. Both are positive along increasing deflection, so they enter RHS with a minus
// sign through the derivatives above.
HybTemp25=HybTemp15*HybTemp11+HybTemp16*HybTemp12+HybTemp20*HybTemp23+HybTemp21*HybTemp24;
HybTemp26=HybTemp16*HybTemp11+HybTemp17*HybTemp12+HybTemp21*HybTemp23+HybTemp22*HybTemp24;
// The axes are tilted with the slope, so gravity has a part along x and a part normal to the
// ground. At gamma=0 the first is 0 and the second is g.
HybTemp27=g*sin(gamma);
HybTemp28=g*cos(gamma);
HybTemp29=HybTemp8*HybTemp1-HybTemp7*HybTemp0;
HybTemp30=r1x*HybTemp4+r1z*HybTemp5;
// What remains of the leg constraint's second time derivative once the acceleration terms are
// taken out: a centripetal part from q0_t, a Coriolis-like cross term and a part from q3_t. It
// goes to RHS negated, which keeps the constraint satisfied at acceleration level.
HybTemp31=-(HybTemp7*HybTemp1+HybTemp8*HybTemp0)*q0_t*q0_t+2.0*q0_t*(HybTemp10*HybTemp1-HybTemp9*HybTemp0)-HybTemp14*q3_t*q3_t;
// HybTemp32 is the q3 derivative of foot height and HybTemp34 that of the rolling condition.
// Differentiating once more gives HybTemp33 for the height and HybTemp32 for rolling, which is why
// those two appear with q3_t squared in RHS(6) and RHS(8).
HybTemp32=HybTemp6*HybTemp2-r1x*HybTemp3;
HybTemp33=HybTemp6*HybTemp3+r1x*HybTemp2;
HybTemp34=-rfoot-HybTemp33;
// Rows and columns 0 to 5 are the diagonal mass block, which nmdamp_force reads back from MAT, so
// it must be filled before the hooks run. Columns 6 to 8 hold the transposed constraint rows 6 to
// 8: foot height, leg, rolling. The lower right block is zero because no constraint involves a
// multiplier.
MAT(0,0)=i0;
MAT(0,1)=0.0;
MAT(0,2)=0.0;
MAT(0,3)=0.0;
MAT(0,4)=0.0;
MAT(0,5)=0.0;
MAT(0,6)=0.0;
MAT(0,7)=HybTemp29;
MAT(0,8)=0.0;
MAT(1,0)=0.0;
MAT(1,1)=m0;
MAT(1,2)=0.0;
MAT(1,3)=0.0;
MAT(1,4)=0.0;
MAT(1,5)=0.0;
MAT(1,6)=0.0;
MAT(1,7)=-HybTemp1;
MAT(1,8)=0.0;
MAT(2,0)=0.0;
MAT(2,1)=0.0;
MAT(2,2)=m0;
MAT(2,3)=0.0;
MAT(2,4)=0.0;
MAT(2,5)=0.0;
MAT(2,6)=0.0;
MAT(2,7)=HybTemp0;
MAT(2,8)=0.0;
MAT(3,0)=0.0;
MAT(3,1)=0.0;
MAT(3,2)=0.0;
MAT(3,3)=i1;
MAT(3,4)=0.0;
MAT(3,5)=0.0;
MAT(3,6)=HybTemp32;
MAT(3,7)=HybTemp30;
MAT(3,8)=HybTemp34;
MAT(4,0)=0.0;
MAT(4,1)=0.0;
MAT(4,2)=0.0;
MAT(4,3)=0.0;
MAT(4,4)=m1;
MAT(4,5)=0.0;
MAT(4,6)=0.0;
MAT(4,7)=HybTemp1;
MAT(4,8)=1.0;
MAT(5,0)=0.0;
MAT(5,1)=0.0;
MAT(5,2)=0.0;
MAT(5,3)=0.0;
MAT(5,4)=0.0;
MAT(5,5)=m1;
// The multiplier stands on the acceleration side, so the constraint force is minus column times
// multiplier, and a ground push upwards gives a negative LHS_EOM(6). At rest with q0=0 and
// gamma=0, and no force from the hooks, rows 2 and 5 add up to LHS_EOM(6)=-(m0+m1)*g.
MAT(5,6)=1.0;
MAT(5,7)=-HybTemp0;
MAT(5,8)=0.0;
MAT(6,0)=0.0;
MAT(6,1)=0.0;
MAT(6,2)=0.0;
MAT(6,3)=HybTemp32;
MAT(6,4)=0.0;
MAT(6,5)=1.0;
MAT(6,6)=0.0;
MAT(6,7)=0.0;
MAT(6,8)=0.0;
MAT(7,0)=HybTemp29;
MAT(7,1)=-HybTemp1;
MAT(7,2)=HybTemp0;
MAT(7,3)=HybTemp30;
MAT(7,4)=HybTemp1;
MAT(7,5)=-HybTemp0;
MAT(7,6)=0.0;
MAT(7,7)=0.0;
MAT(7,8)=0.0;
MAT(8,0)=0.0;
MAT(8,1)=0.0;
MAT(8,2)=0.0;
MAT(8,3)=HybTemp34;
MAT(8,4)=1.0;
MAT(8,5)=0.0;
MAT(8,6)=0.0;
MAT(8,7)=0.0;
MAT(8,8)=0.0;
// The spring acts on the two bodies with opposite signs: rows 1 and 4, rows 2 and 5, and the
// torque in rows 0 and 3 cancel in pairs, so it adds no net linear momentum.
RHS(0)=-HybTemp13*HybTemp25-HybTemp26;
RHS(1)=m0*HybTemp27-HybTemp0*HybTemp25;
RHS(2)=-m0*HybTemp28-HybTemp1*HybTemp25;
RHS(3)=-HybTemp14*HybTemp25+HybTemp26;
RHS(4)=m1*HybTemp27+HybTemp0*HybTemp25;
RHS(5)=-m1*HybTemp28+HybTemp1*HybTemp25;
RHS(6)=-HybTemp33*q3_t*q3_t;
RHS(7)=-HybTemp31;
RHS(8)=-HybTemp32*q3_t*q3_t;
// add_isf gets a copy, so the assembled MAT is still intact for the later steps.
MATTemp=MAT;
// The hooks accumulate into RHS with +=, so they must follow the assignments above; run earlier,
// their forces would be overwritten. launch_control does nothing unless CtrlFlag>0, add_nmdamp
// nothing unless SD>0, and add_coulomb_footforce returns at once outside cslide.
launch_control(InVec,t);
add_nmdamp(InVec);
add_isf(InVec,MATTemp);
add_coulomb_footforce(InVec);
// The solve works in place: LHS_EOM goes in as the right-hand side and comes out as the solution,
// while the factorisation uses up MATTemp. Working on copies preserves RHS and MAT.
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
CoordRates(0)=InVec(6);
CoordRates(1)=InVec(7);
CoordRates(2)=InVec(8);
CoordRates(3)=InVec(9);
CoordRates(4)=InVec(10);
CoordRates(5)=InVec(11);
OutVec(0)=CoordRates(0); // q = integral(q_t,t)
OutVec(1)=CoordRates(1); // q = integral(q_t,t)
OutVec(2)=CoordRates(2); // q = integral(q_t,t)
OutVec(3)=CoordRates(3); // q = integral(q_t,t)
OutVec(4)=CoordRates(4); // q = integral(q_t,t)
OutVec(5)=CoordRates(5); // q = integral(q_t,t)
// Only the six accelerations go to OutVec; the multipliers stay behind in LHS_EOM from index 6 on.
OutVec(6)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(7)=LHS_EOM(1); // q_t = integral(q_tt,t)
OutVec(8)=LHS_EOM(2); // q_t = integral(q_tt,t)
OutVec(9)=LHS_EOM(3); // q_t = integral(q_tt,t)
OutVec(10)=LHS_EOM(4); // q_t = integral(q_tt,t)
OutVec(11)=LHS_EOM(5); // q_t = integral(q_tt,t)
break; // end case stance
// With the foot free, only the leg constraint remains and the system shrinks to 7 x 7. The leg
// multiplier is therefore LHS_EOM(6) here, not LHS_EOM(7) as in stance. The terms shared with
// stance are repeated in every case, so a change to the spring or gravity has to be made in all
// four.
case freefall:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=sin(q0-q3);
HybTemp5=cos(q0-q3);
HybTemp6=l1-rfoot-r1z;
HybTemp7=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp8=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp9=q4_t-q1_t+(r1z*HybTemp3-r1x*HybTemp2)*q3_t;
HybTemp10=q2_t-q5_t+(r1x*HybTemp3+r1z*HybTemp2)*q3_t;
HybTemp11=(q1-q4)*HybTemp0+(q2-q5)*HybTemp1+r0z-r1x*HybTemp4-r1z*HybTemp5;
HybTemp12=q0-q3-alpha;
HybTemp13=(q1-q4)*HybTemp1-(q2-q5)*HybTemp0-r1x*HybTemp5+r1z*HybTemp4;
HybTemp14=r1x*HybTemp5-r1z*HybTemp4;
HybTemp15=12.0*EI/(LSpring*LSpring*LSpring);
HybTemp16=-6.0*ODMult*EI/(LSpring*LSpring);
HybTemp17=4.0*EI/LSpring;
HybTemp18=cos(c3);
HybTemp19=sin(c3);
HybTemp20=c1*c1*HybTemp18*HybTemp18+c2*c2*HybTemp19*HybTemp19;
HybTemp21=(c2*c2-c1*c1)*HybTemp18*HybTemp19;
HybTemp22=c1*c1*HybTemp19*HybTemp19+c2*c2*HybTemp18*HybTemp18;
HybTemp23=HybTemp13*q0_t+HybTemp0*q1_t+HybTemp1*q2_t+HybTemp14*q3_t-HybTemp0*q4_t-HybTemp1*q5_t;
HybTemp24=q0_t-q3_t;
HybTemp25=HybTemp15*HybTemp11+HybTemp16*HybTemp12+HybTemp20*HybTemp23+HybTemp21*HybTemp24;
HybTemp26=HybTemp16*HybTemp11+HybTemp17*HybTemp12+HybTemp21*HybTemp23+HybTemp22*HybTemp24;
HybTemp27=g*sin(gamma);
HybTemp28=g*cos(gamma);
HybTemp29=HybTemp8*HybTemp1-HybTemp7*HybTemp0;
HybTemp30=r1x*HybTemp4+r1z*HybTemp5;
HybTemp31=-(HybTemp7*HybTemp1+HybTemp8*HybTemp0)*q0_t*q0_t+2.0*q0_t*(HybTemp10*HybTemp1-HybTemp9*HybTemp0)-HybTemp14*q3_t*q3_t;
MAT(0,0)=i0;
MAT(0,1)=0.0;
MAT(0,2)=0.0;
MAT(0,3)=0.0;
MAT(0,4)=0.0;
MAT(0,5)=0.0;
MAT(0,6)=HybTemp29;
MAT(1,0)=0.0;
MAT(1,1)=m0;
MAT(1,2)=0.0;
MAT(1,3)=0.0;
MAT(1,4)=0.0;
MAT(1,5)=0.0;
MAT(1,6)=-HybTemp1;
MAT(2,0)=0.0;
MAT(2,1)=0.0;
MAT(2,2)=m0;
MAT(2,3)=0.0;
MAT(2,4)=0.0;
MAT(2,5)=0.0;
MAT(2,6)=HybTemp0;
MAT(3,0)=0.0;
MAT(3,1)=0.0;
MAT(3,2)=0.0;
MAT(3,3)=i1;
MAT(3,4)=0.0;
MAT(3,5)=0.0;
MAT(3,6)=HybTemp30;
MAT(4,0)=0.0;
MAT(4,1)=0.0;
MAT(4,2)=0.0;
MAT(4,3)=0.0;
MAT(4,4)=m1;
MAT(4,5)=0.0;
MAT(4,6)=HybTemp1;
MAT(5,0)=0.0;
MAT(5,1)=0.0;
MAT(5,2)=0.0;
MAT(5,3)=0.0;
MAT(5,4)=0.0;
MAT(5,5)=m1;
MAT(5,6)=-HybTemp0;
MAT(6,0)=HybTemp29;
MAT(6,1)=-HybTemp1;
MAT(6,2)=HybTemp0;
MAT(6,3)=HybTemp30;
MAT(6,4)=HybTemp1;
MAT(6,5)=-HybTemp0;
MAT(6,6)=0.0;
RHS(0)=-HybTemp13*HybTemp25-HybTemp26;
RHS(1)=m0*HybTemp27-HybTemp0*HybTemp25;
RHS(2)=-m0*HybTemp28-HybTemp1*HybTemp25;
RHS(3)=-HybTemp14*HybTemp25+HybTemp26;
RHS(4)=m1*HybTemp27+HybTemp0*HybTemp25;
RHS(5)=-m1*HybTemp28+HybTemp1*HybTemp25;
// The only constraint row; this is the equation that stance keeps in RHS(7).
RHS(6)=-HybTemp31;
MATTemp=MAT;
launch_control(InVec,t);
add_nmdamp(InVec);
add_isf(InVec,MATTemp);
add_coulomb_footforce(InVec);
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
CoordRates(0)=InVec(6);
CoordRates(1)=InVec(7);
CoordRates(2)=InVec(8);
CoordRates(3)=InVec(9);
CoordRates(4)=InVec(10);
CoordRates(5)=InVec(11);
OutVec(0)=CoordRates(0); // q = integral(q_t,t)
OutVec(1)=CoordRates(1); // q = integral(q_t,t)
OutVec(2)=CoordRates(2); // q = integral(q_t,t)
OutVec(3)=CoordRates(3); // q = integral(q_t,t)
OutVec(4)=CoordRates(4); // q = integral(q_t,t)
OutVec(5)=CoordRates(5); // q = integral(q_t,t)
OutVec(6)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(7)=LHS_EOM(1); // q_t = integral(q_tt,t)
OutVec(8)=LHS_EOM(2); // q_t = integral(q_tt,t)
OutVec(9)=LHS_EOM(3); // q_t = integral(q_tt,t)
OutVec(10)=LHS_EOM(4); // q_t = integral(q_tt,t)
OutVec(11)=LHS_EOM(5); // q_t = integral(q_tt,t)
break; // end case freefall
// Assembles the same 7 x 7 system as freefall: neither foot height nor rolling is constrained
// here, so no ground reaction appears among the unknowns.
case sliding:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=sin(q0-q3);
HybTemp5=cos(q0-q3);
HybTemp6=l1-rfoot-r1z;
HybTemp7=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp8=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp9=q4_t-q1_t+(r1z*HybTemp3-r1x*HybTemp2)*q3_t;
HybTemp10=q2_t-q5_t+(r1x*HybTemp3+r1z*HybTemp2)*q3_t;
HybTemp11=(q1-q4)*HybTemp0+(q2-q5)*HybTemp1+r0z-r1x*HybTemp4-r1z*HybTemp5;
HybTemp12=q0-q3-alpha;
HybTemp13=(q1-q4)*HybTemp1-(q2-q5)*HybTemp0-r1x*HybTemp5+r1z*HybTemp4;
HybTemp14=r1x*HybTemp5-r1z*HybTemp4;
HybTemp15=12.0*EI/(LSpring*LSpring*LSpring);
HybTemp16=-6.0*ODMult*EI/(LSpring*LSpring);
HybTemp17=4.0*EI/LSpring;
HybTemp18=cos(c3);
HybTemp19=sin(c3);
HybTemp20=c1*c1*HybTemp18*HybTemp18+c2*c2*HybTemp19*HybTemp19;
HybTemp21=(c2*c2-c1*c1)*HybTemp18*HybTemp19;
HybTemp22=c1*c1*HybTemp19*HybTemp19+c2*c2*HybTemp18*HybTemp18;
HybTemp23=HybTemp13*q0_t+HybTemp0*q1_t+HybTemp1*q2_t+HybTemp14*q3_t-HybTemp0*q4_t-HybTemp1*q5_t;
HybTemp24=q0_t-q3_t;
HybTemp25=HybTemp15*HybTemp11+HybTemp16*HybTemp12+HybTemp20*HybTemp23+HybTemp21*HybTemp24;
HybTemp26=HybTemp16*HybTemp11+HybTemp17*HybTemp12+HybTemp21*HybTemp23+HybTemp22*HybTemp24;
HybTemp27=g*sin(gamma);
HybTemp28=g*cos(gamma);
HybTemp29=HybTemp8*HybTemp1-HybTemp7*HybTemp0;
HybTemp30=r1x*HybTemp4+r1z*HybTemp5;
HybTemp31=-(HybTemp7*HybTemp1+HybTemp8*HybTemp0)*q0_t*q0_t+2.0*q0_t*(HybTemp10*HybTemp1-HybTemp9*HybTemp0)-HybTemp14*q3_t*q3_t;
MAT(0,0)=i0;
MAT(0,1)=0.0;
MAT(0,2)=0.0;
MAT(0,3)=0.0;
MAT(0,4)=0.0;
MAT(0,5)=0.0;
MAT(0,6)=HybTemp29;
MAT(1,0)=0.0;
MAT(1,1)=m0;
MAT(1,2)=0.0;
MAT(1,3)=0.0;
MAT(1,4)=0.0;
MAT(1,5)=0.0;
MAT(1,6)=-HybTemp1;
MAT(2,0)=0.0;
MAT(2,1)=0.0;
MAT(2,2)=m0;
MAT(2,3)=0.0;
MAT(2,4)=0.0;
MAT(2,5)=0.0;
MAT(2,6)=HybTemp0;
MAT(3,0)=0.0;
MAT(3,1)=0.0;
MAT(3,2)=0.0;
MAT(3,3)=i1;
MAT(3,4)=0.0;
MAT(3,5)=0.0;
MAT(3,6)=HybTemp30;
MAT(4,0)=0.0;
MAT(4,1)=0.0;
MAT(4,2)=0.0;
MAT(4,3)=0.0;
MAT(4,4)=m1;
MAT(4,5)=0.0;
MAT(4,6)=HybTemp1;
MAT(5,0)=0.0;
MAT(5,1)=0.0;
MAT(5,2)=0.0;
MAT(5,3)=0.0;
MAT(5,4)=0.0;
MAT(5,5)=m1;
MAT(5,6)=-HybTemp0;
MAT(6,0)=HybTemp29;
MAT(6,1)=-HybTemp1;
MAT(6,2)=HybTemp0;
MAT(6,3)=HybTemp30;
MAT(6,4)=HybTemp1;
MAT(6,5)=-HybTemp0;
MAT(6,6)=0.0;
RHS(0)=-HybTemp13*HybTemp25-HybTemp26;
RHS(1)=m0*HybTemp27-HybTemp0*HybTemp25;
RHS(2)=-m0*HybTemp28-HybTemp1*HybTemp25;
RHS(3)=-HybTemp14*HybTemp25+HybTemp26;
RHS(4)=m1*HybTemp27+HybTemp0*HybTemp25;
RHS(5)=-m1*HybTemp28+HybTemp1*HybTemp25;
RHS(6)=-HybTemp31;
MATTemp=MAT;
launch_control(InVec,t);
add_nmdamp(InVec);
add_isf(InVec,MATTemp);
add_coulomb_footforce(InVec);
LHS_EOM=RHS;
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
CoordRates(0)=InVec(6);
CoordRates(1)=InVec(7);
CoordRates(2)=InVec(8);
CoordRates(3)=InVec(9);
CoordRates(4)=InVec(10);
CoordRates(5)=InVec(11);
OutVec(0)=CoordRates(0); // q = integral(q_t,t)
OutVec(1)=CoordRates(1); // q = integral(q_t,t)
OutVec(2)=CoordRates(2); // q = integral(q_t,t)
OutVec(3)=CoordRates(3); // q = integral(q_t,t)
OutVec(4)=CoordRates(4); // q = integral(q_t,t)
OutVec(5)=CoordRates(5); // q = integral(q_t,t)
OutVec(6)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(7)=LHS_EOM(1); // q_t = integral(q_tt,t)
OutVec(8)=LHS_EOM(2); // q_t = integral(q_tt,t)
OutVec(9)=LHS_EOM(3); // q_t = integral(q_tt,t)
OutVec(10)=LHS_EOM(4); // q_t = integral(q_tt,t)
OutVec(11)=LHS_EOM(5); // q_t = integral(q_tt,t)
break; // end case sliding
// The foot keeps its height but may slip, so the rolling row is dropped and the system is 8 x 8.
// Leg is row and column 6, foot height row and column 7, the order used in cstjac_vel.c.
case cslide:
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=sin(q0-q3);
HybTemp5=cos(q0-q3);
HybTemp6=l1-rfoot-r1z;
HybTemp7=q4-q1+r1x*HybTemp3+r1z*HybTemp2;
HybTemp8=q2-q5+r1x*HybTemp2-r1z*HybTemp3;
HybTemp9=q4_t-q1_t+(r1z*HybTemp3-r1x*HybTemp2)*q3_t;
HybTemp10=q2_t-q5_t+(r1x*HybTemp3+r1z*HybTemp2)*q3_t;
HybTemp11=(q1-q4)*HybTemp0+(q2-q5)*HybTemp1+r0z-r1x*HybTemp4-r1z*HybTemp5;
HybTemp12=q0-q3-alpha;
HybTemp13=(q1-q4)*HybTemp1-(q2-q5)*HybTemp0-r1x*HybTemp5+r1z*HybTemp4;
HybTemp14=r1x*HybTemp5-r1z*HybTemp4;
HybTemp15=12.0*EI/(LSpring*LSpring*LSpring);
HybTemp16=-6.0*ODMult*EI/(LSpring*LSpring);
HybTemp17=4.0*EI/LSpring;
HybTemp18=cos(c3);
HybTemp19=sin(c3);
HybTemp20=c1*c1*HybTemp18*HybTemp18+c2*c2*HybTemp19*HybTemp19;
HybTemp21=(c2*c2-c1*c1)*HybTemp18*HybTemp19;
HybTemp22=c1*c1*HybTemp19*HybTemp19+c2*c2*HybTemp18*HybTemp18;
HybTemp23=HybTemp13*q0_t+HybTemp0*q1_t+HybTemp1*q2_t+HybTemp14*q3_t-HybTemp0*q4_t-HybTemp1*q5_t;
HybTemp24=q0_t-q3_t;
HybTemp25=HybTemp15*HybTemp11+HybTemp16*HybTemp12+HybTemp20*HybTemp23+HybTemp21*HybTemp24;
HybTemp26=HybTemp16*HybTemp11+HybTemp17*HybTemp12+HybTemp21*HybTemp23+HybTemp22*HybTemp24;
HybTemp27=g*sin(gamma);
HybTemp28=g*cos(gamma);
HybTemp29=HybTemp8*HybTemp1-HybTemp7*HybTemp0;
HybTemp30=r1x*HybTemp4+r1z*HybTemp5;
HybTemp31=-(HybTemp7*HybTemp1+HybTemp8*HybTemp0)*q0_t*q0_t+2.0*q0_t*(HybTemp10*HybTemp1-HybTemp9*HybTemp0)-HybTemp14*q3_t*q3_t;
HybTemp32=HybTemp6*HybTemp2-r1x*HybTemp3;
HybTemp33=HybTemp6*HybTemp3+r1x*HybTemp2;
MAT(0,0)=i0;
MAT(0,1)=0.0;
MAT(0,2)=0.0;
MAT(0,3)=0.0;
MAT(0,4)=0.0;
MAT(0,5)=0.0;
MAT(0,6)=HybTemp29;
MAT(0,7)=0.0;
MAT(1,0)=0.0;
MAT(1,1)=m0;
MAT(1,2)=0.0;
MAT(1,3)=0.0;
MAT(1,4)=0.0;
MAT(1,5)=0.0;
MAT(1,6)=-HybTemp1;
MAT(1,7)=0.0;
MAT(2,0)=0.0;
MAT(2,1)=0.0;
MAT(2,2)=m0;
MAT(2,3)=0.0;
MAT(2,4)=0.0;
MAT(2,5)=0.0;
MAT(2,6)=HybTemp0;
MAT(2,7)=0.0;
MAT(3,0)=0.0;
MAT(3,1)=0.0;
MAT(3,2)=0.0;
MAT(3,3)=i1;
MAT(3,4)=0.0;
MAT(3,5)=0.0;
MAT(3,6)=HybTemp30;
// This column is provisional: add_coulomb_footforce replaces rows 0 to 5 of column 7 before the
// solve. Constraint row 7 is left as assembled.
MAT(3,7)=HybTemp32;
MAT(4,0)=0.0;
MAT(4,1)=0.0;
MAT(4,2)=0.0;
MAT(4,3)=0.0;
MAT(4,4)=m1;
MAT(4,5)=0.0;
MAT(4,6)=HybTemp1;
MAT(4,7)=0.0;
MAT(5,0)=0.0;
MAT(5,1)=0.0;
MAT(5,2)=0.0;
MAT(5,3)=0.0;
MAT(5,4)=0.0;
MAT(5,5)=m1;
MAT(5,6)=-HybTemp0;
MAT(5,7)=1.0;
MAT(6,0)=HybTemp29;
MAT(6,1)=-HybTemp1;
MAT(6,2)=HybTemp0;
MAT(6,3)=HybTemp30;
MAT(6,4)=HybTemp1;
MAT(6,5)=-HybTemp0;
MAT(6,6)=0.0;
MAT(6,7)=0.0;
MAT(7,0)=0.0;
MAT(7,1)=0.0;
MAT(7,2)=0.0;
MAT(7,3)=HybTemp32;
MAT(7,4)=0.0;
MAT(7,5)=1.0;
MAT(7,6)=0.0;
MAT(7,7)=0.0;
RHS(0)=-HybTemp13*HybTemp25-HybTemp26;
RHS(1)=m0*HybTemp27-HybTemp0*HybTemp25;
RHS(2)=-m0*HybTemp28-HybTemp1*HybTemp25;
RHS(3)=-HybTemp14*HybTemp25+HybTemp26;
RHS(4)=m1*HybTemp27+HybTemp0*HybTemp25;
RHS(5)=-m1*HybTemp28+HybTemp1*HybTemp25;
RHS(6)=-HybTemp31;
RHS(7)=-HybTemp33*q3_t*q3_t;
MATTemp=MAT;
launch_control(InVec,t);
add_nmdamp(InVec);
add_isf(InVec,MATTemp);
add_coulomb_footforce(InVec);
LHS_EOM=RHS;
// The copy has to be taken again here, because the one made before the hooks lacks the new column
// 7. That column no longer mirrors row 7, so the matrix is not symmetric and needs a general
// solver such as dgesv, not one for symmetric systems.
MATTemp=MAT;
MATTemp.dgesv(LHS_EOM);
CoordRates(0)=InVec(6);
CoordRates(1)=InVec(7);
CoordRates(2)=InVec(8);
CoordRates(3)=InVec(9);
CoordRates(4)=InVec(10);
CoordRates(5)=InVec(11);
OutVec(0)=CoordRates(0); // q = integral(q_t,t)
OutVec(1)=CoordRates(1); // q = integral(q_t,t)
OutVec(2)=CoordRates(2); // q = integral(q_t,t)
OutVec(3)=CoordRates(3); // q = integral(q_t,t)
OutVec(4)=CoordRates(4); // q = integral(q_t,t)
OutVec(5)=CoordRates(5); // q = integral(q_t,t)
OutVec(6)=LHS_EOM(0); // q_t = integral(q_tt,t)
OutVec(7)=LHS_EOM(1); // q_t = integral(q_tt,t)
OutVec(8)=LHS_EOM(2); // q_t = integral(q_tt,t)
OutVec(9)=LHS_EOM(3); // q_t = integral(q_tt,t)
OutVec(10)=LHS_EOM(4); // q_t = integral(q_tt,t)
OutVec(11)=LHS_EOM(5); // q_t = integral(q_tt,t)
break; // end case cslide
} // end switch(State)
#include "macro_undefs_eom.h"
