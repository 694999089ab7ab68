// tolbin9's declaration written out in full, without the shared hopper header: built as a
// test program, so that a test can show tolbin9 writes the same files.
//
// tolbin9: planar hopping robot, main body and leg joined by a slot and a leaf spring,
// rolling foot, contact states stance / freefall / sliding.
//
// Coordinates (all motion in the x-z plane, rotations about y):
//   q0  pitch of body 0 (main body)    q3  pitch of body 1 (leg)
//   q1  x of the centre of mass of 0   q4  x of the centre of mass of 1
//   q2  z of the centre of mass of 0   q5  z of the centre of mass of 1
//
// Leaf spring on X = (distance of the attachment points along body 0's z axis,
// relative pitch - alpha): V = 1/2 X^T K X, K the cantilever stiffness, damped by
// Cmat = R^T diag(c1^2, c2^2) R. Gravity of magnitude g on a slope of angle gamma:
// x along the slope, z normal to it.
//
// Constraints: stance holds the foot on the ground (footz), rolling without slip (footx)
// and the slot; freefall and sliding hold only the slot.
// Events: touch-down (freefall -> stance, with impact), lift-off (stance -> freefall),
// end of sliding (sliding -> stance or freefall).
//
// The declaration order fixes the parameter indices, the order of the initial values,
// the function registry and so the generated files; do not reorder.

#include "stable_order.h"
#include "toolkit.h"
#include "EOM_Generator.h"
#include "Hybrid_Code_Generator.h"

#include <iostream>

using GiNaC::ex;
using GiNaC::lst;
using GiNaC::matrix;
using GiNaC::symbol;

int main()
{
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005);

    // Parameters: the position in this list is the index in Parameters(*).
    symbol m0("m0", "m0");             //  0 mass of body 0
    symbol i0("i0", "i0");             //  1 pitch inertia of body 0
    symbol m1("m1", "m1");             //  2 mass of body 1
    symbol i1("i1", "i1");             //  3 pitch inertia of body 1
    symbol r0x("r0x", "r0x");          //  4 attachment point on body 0, x (body axes); slot offset
    symbol r0z("r0z", "r0z");          //  5 attachment point on body 0, z
    symbol r1x("r1x", "r1x");          //  6 attachment point on body 1, x
    symbol r1z("r1z", "r1z");          //  7 attachment point on body 1, z
    symbol l1("l1", "l1");             //  8 attachment point of body 1 to the foot sole
    symbol rfoot("rfoot", "rfoot");    //  9 radius of the rolling foot
    symbol alpha("alpha", "alpha");    // 10 rest angle of the leaf spring
    symbol g("g", "g");                // 11 magnitude of gravity
    symbol gamma("gamma", "gamma");    // 12 slope angle
    symbol EI("EI", "EI");             // 13 bending stiffness of the leaf spring
    symbol LSpring("LSpring", "LSpring"); // 14 length of the leaf spring
    symbol ODMult("ODMult", "ODMult"); // 15 multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");             // 16 modal damping coefficient
    symbol c1("c1", "c1");             // 17 sqrt of the first principal damping coefficient
    symbol c2("c2", "c2");             // 18 sqrt of the second principal damping coefficient
    symbol c3("c3", "c3");             // 19 angle of the principal damping axes
    symbol ISFFlag("ISFFlag", "ISFFlag");    // 20 sliding-force flag
    symbol ISF("ISF", "ISF");                // 21 sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer"); // 22 numerator of the sliding force
    symbol ISFDenom("ISFDenom", "ISFDenom"); // 23 denominator of the sliding force
    symbol CtrlFlag("CtrlFlag", "CtrlFlag"); // 24 impacts left under launch control
    symbol SlopeFlag("SlopeFlag", "SlopeFlag"); // 25 slope deviation switch
    symbol PerN("PerN", "PerN");             // 26 section at every PerN-th impact
    symbol CtrlVel("CtrlVel", "CtrlVel");    // 27 target forward speed of the launch control
    symbol CtrlGain("CtrlGain", "CtrlGain"); // 28 gain of the launch control

    // Values with a decimal point are floating-point numbers; the flags are exact zeros.
    eom.Add_Parameter(m0 == 1.0);
    eom.Add_Parameter(i0 == 0.54845144364534);
    eom.Add_Parameter(m1 == 0.02360248447205);
    eom.Add_Parameter(i1 == 0.0033740517734064);
    eom.Add_Parameter(r0x == -0.025586721258463);
    eom.Add_Parameter(r0z == 0.087441456868012);
    eom.Add_Parameter(r1x == 0.16970750127343);
    eom.Add_Parameter(r1z == 0.45068256921053);
    eom.Add_Parameter(l1 == 1.0);
    eom.Add_Parameter(rfoot == 0.079086229344339);
    eom.Add_Parameter(alpha == 0.34635408986103);
    eom.Add_Parameter(g == 1.0);
    eom.Add_Parameter(gamma == 0.079);
    eom.Add_Parameter(EI == 0.37490834427996);
    eom.Add_Parameter(LSpring == 0.24656295030882);
    eom.Add_Parameter(ODMult == 1.0);
    eom.Add_Parameter(SD == 0.0);
    eom.Add_Parameter(c1 == 0.0);
    eom.Add_Parameter(c2 == 0.0);
    eom.Add_Parameter(c3 == 0.0);
    eom.Add_Parameter(ISFFlag == 0);
    eom.Add_Parameter(ISF == 0);
    eom.Add_Parameter(ISFNumer == 0);
    eom.Add_Parameter(ISFDenom == 0);
    eom.Add_Parameter(CtrlFlag == 0);
    eom.Add_Parameter(SlopeFlag == 0);
    eom.Add_Parameter(PerN == 1.0);
    eom.Add_Parameter(CtrlVel == 0.045);
    eom.Add_Parameter(CtrlGain == 0.09);

    // Initial values in state-vector order: positions, then velocities.
    eom.Add_Variable(q0 == -0.2726334745519226);
    eom.Add_Variable(q1 == 8.737161825993345);
    eom.Add_Variable(q2 == 0.9027867872536133);
    eom.Add_Variable(q3 == -0.2324767343033931);
    eom.Add_Variable(q4 == 8.723081043557833);
    eom.Add_Variable(q5 == 0.5982735532585686);
    eom.Add_Variable(q0_t == -0.01725310834505359);
    eom.Add_Variable(q1_t == 0.4635473286530952);
    eom.Add_Variable(q2_t == -0.1931738964876633);
    eom.Add_Variable(q3_t == 0.3942341569407376);
    eom.Add_Variable(q4_t == 0.2358598698888313);
    eom.Add_Variable(q5_t == 0.04803292473436813);

    // Section: pitch and height of body 0, pitch of the leg, with their rates.
    eom.Set_Poincare_Map(lst{q0, q0_t, q2, q2_t, q3, q3_t});

    // Geometry
    const matrix P0(3, 1, lst{q1, 0, q2});   // centre of mass of body 0
    const matrix O0(3, 1, lst{0, q0, 0});    // its orientation angles
    const matrix I0(3, 1, lst{0, i0, 0});    // its inertia (diagonal)
    const matrix P1(3, 1, lst{q4, 0, q5});
    const matrix O1(3, 1, lst{0, q3, 0});
    const matrix I1(3, 1, lst{0, i1, 0});
    // attachment points of the spring on body 0 and body 1
    const matrix A0 = matsimp(P0 + Ry(q0) * matrix(3, 1, lst{r0x, 0, r0z}));
    const matrix A1 = matsimp(P1 + Ry(q3) * matrix(3, 1, lst{r1x, 0, r1z}));
    // contact point of the rolling foot: rfoot below the foot centre, x carries the rolling term
    const matrix FOOT = matsimp(P1 + Ry(q3) * matrix(3, 1, lst{r1x, 0, -(l1 - r1z) + rfoot})
                                - matrix(3, 1, lst{q3 * rfoot, 0, rfoot}));
    // x and z axes of body 0
    const matrix e0x = matsimp(Ry(q0) * matrix(3, 1, lst{1, 0, 0}));
    const matrix e0z = matsimp(Ry(q0) * matrix(3, 1, lst{0, 0, 1}));

    eom.Add_Body(m0, I0, P0, O0, matrix(6, 1));
    eom.Add_Body(m1, I1, P1, O1, matrix(6, 1));

    // Cantilever stiffness of the leaf spring and its damping in principal axes
    const matrix K(2, 2, lst{(12.0 * EI) / pow(LSpring, 3), ((-ODMult) * 6.0 * EI) / pow(LSpring, 2),
                             ((-ODMult) * 6.0 * EI) / pow(LSpring, 2), (4.0 * EI) / LSpring});
    const matrix D(2, 2, lst{c1 * c1, 0, 0, c2 * c2});
    const matrix R(2, 2, lst{cos(c3), -sin(c3), sin(c3), cos(c3)});
    const matrix Cmat = matsimp(R.transpose() * D * R);
    std::cout << "cmat=" << std::endl << ex(Cmat);

    // Spring deflection: attachment points apart along body 0's z axis, relative pitch
    const ex x0 = ex(A0.transpose() * e0z).evalm().op(0) - ex(A1.transpose() * e0z).evalm().op(0);
    const matrix X(2, 1, lst{x0, (q0 - q3) - alpha});
    eom.Add_LeafSpring(X, K);
    eom.Add_DampingMatrix(X, Cmat);

    eom.Add_Acceleration_Field(lst{g * sin(gamma), 0, (-g) * cos(gamma)});

    // Offset of the leg's attachment point from the slot line of body 0
    const ex slot = matsimp(matsimp(A1 - P0).transpose() * e0x)(0, 0) - r0x;
    eom.Add_Constraint("stance", "velocity", "footx", eom.ImplicitDiff(FOOT(0, 0)));
    eom.Add_Constraint("stance", "position", "footz", FOOT(2, 0));
    eom.Add_Constraint("stance", "position", "slot", slot);
    eom.Add_Constraint("freefall", "position", "slot", slot);
    eom.Add_Constraint("sliding", "position", "slot", slot);

    eom.Set_State_Init("stance");

    // User functions; ten of them are hand-written sources beside this file.
    eom.Add_Function<char const*>("inline bool", "Map_Function", "",
        "return(Impact && (State==stance) && ImpactCounter%int(PerN)==0);");
    eom.Add_Function_Source("function_Controller.c");
    eom.Add_Function_Source("function_donothing.c");
    eom.Add_Function_Source("function_SetSlopeDev.c");
    eom.Add_Function_Printable<char const*>("inline double", "RealTime", "",
        "return GetTime()*0.14411340102579;");
    eom.Add_Function_Printable<char const*>("inline double", "PEmod", "",
        "return PE()+(m0+m1)*g*q1*sin(gamma);");
    eom.Add_Function_Printable<char const*>("inline double", "TEmod", "", "return PEmod()+KE();");
    eom.Add_Function_Printable<char const*>("inline double", "q3_t_init", "", "return VariablesSet(9);");
    eom.Add_Function_Printable<char const*>("inline double", "q0_t_init", "", "return VariablesSet(6);");
    eom.Add_Function_Printable_Source("function_DeltaTE.c", "DeltaTE");
    eom.Add_Function_Printable<ex>("inline double", "Foot_x", "", FOOT(0, 0));
    eom.Add_Function_Printable_Source("function_HopLength.c", "HopLength");
    eom.Add_OnTheFly_Force_Source("function_launchcontrol.c", "launchcontrol(InVec)");
    eom.Add_Function<matrix>("inline dgematrix", "Kx", "", K);
    eom.Add_Function_EOM<matrix>("inline dgematrix", "lsjac", "dcovector InVec",
                                 eom.ImplicitJacobian(X, eom.q_t));
    eom.Add_Function_EOM_Source("function_nmdamp.c");
    eom.Add_OnTheFly_Force_Source("function_add_nmdamp.c", "add_nmdamp(InVec)");
    eom.Add_Function<char const*>("inline void", "set_sliding_flag", "double d", "ISFFlag=d;");
    eom.Add_Function<char const*>("inline double", "get_ISFForce", "",
        "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());");
    eom.Add_Function<char const*>("inline double", "neg_slide_power", "",
        "return -get_ISFForce()*guard_footx_t();");
    eom.Add_Function<char const*>("inline double", "slide_dpower", "",
        "return get_ISFForce()*guard_footx_tt(freefall);");
    // vertical acceleration of the foot contact point
    const matrix FOOT_tt = GiNaC::ex_to<matrix>(eom.ImplicitDiff(FOOT, 2));
    eom.Add_Function_EOM<ex>("inline double", "rcontact_numer", "dcovector InVec, dcovector LHS_EOM",
                             matsimp(FOOT_tt.transpose() * matrix(3, 1, lst{0, 0, 1}))(0, 0));
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_nhat", "dcovector InVec",
                                 matrix(3, 1, lst{0, 0, 1}));
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_jac", "dcovector InVec",
                                 eom.ImplicitJacobian(FOOT, eom.q_t));
    // generalised force of a unit force along x on body 1 at the foot contact point
    const matrix T = eom.Get_T();
    const matrix B = eom.Body_Force_XForm(1, ex(FOOT - eom.RCM_Body(1)).evalm());
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_force", "dcovector InVec",
                                 matsimp(T.transpose() * B * matrix(3, 1, lst{1, 0, 0})));
    eom.Add_Function_EOM_Source("function_rcontact_frictionforce.c");
    eom.Add_OnTheFly_Force_Source("function_add_isf.c", "add_isf(InVec,MATTemp)");

    // touch-down
    eom.Add_Event("freefall", "guard_footz()<0 && guard_footz_t()<0", "guard_footz,guard_footz_t",
                  "DoImpact(stance);", "cst_force_footz(stance)>0.0 || guard_footz_tt(freefall)<0.0",
                  "ChangeState(stance);", "ChangeState(freefall);");
    // lift-off
    eom.Add_Event("stance", "cst_force_footz()<0", "cst_force_footz",
                  "set_sliding_flag(0.0); ChangeState(freefall);", "slide_dpower()<0.0", "",
                  "set_sliding_flag(0.0); ChangeState(freefall);");
    // end of sliding
    eom.Add_Event("sliding", "neg_slide_power()<=0", "neg_slide_power", "set_sliding_flag(0.0);",
                  "cst_force_footz(stance)>0.0", "ChangeState(stance);", "ChangeState(freefall);");

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
