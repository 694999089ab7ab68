// tolbin2: planar hopping robot, version 2. A main body and a leg joined by a slot (the leg
// slides along the body's z axis) and a leaf spring; the leg ends in a rounded foot of radius
// rfoot that rolls on a ground inclined by gamma. Contact states stance / freefall / sliding.
//
// Coordinates (all motion in the x-z plane, rotations about y):
//   q0  pitch of the body              q3  pitch of the leg
//   q1  x of the body's centre of mass q4  x of the leg's centre of mass
//   q2  z of the body's centre of mass q5  z of the leg's centre of mass
//
// Leaf spring on X = (distance of the attachment points along the body's z axis, relative
// pitch - alpha): V = 1/2 X^T K X, K the cantilever stiffness; no damping matrix (the modal
// damping nmdamp acts on the fly). Gravity g on the slope: x along it, z normal to it.
//
// Parameters and initial values come from one of thirteen compiled-in sets (tolbin2_sets.h),
// handed over in bulk; set_selector picks it. The declaration order fixes the parameter
// indices, the function registry and so the generated files; do not reorder.

#include "stable_order.h"
#include "toolkit.h"
#include "EOM_Generator.h"
#include "Hybrid_Code_Generator.h"

#include "parameter_sets.h"
#include "tolbin2_sets.h"

using GiNaC::ex;
using GiNaC::lst;
using GiNaC::matrix;
using GiNaC::symbol;

namespace {

// The parameter set handed to the generator; one that names no set does not build.
constexpr int set_selector = 10;

// Source texts of the user functions, copied unchanged into the generated function files.
// The runs of tabs and blanks between statements belong to the texts.

// section test: an impact has just happened and the state is stance
const char* const Map_Function_text =
    "return(Impact && (State==stance));";

// at an impact with CtrlFlag set: slope from the kinetic energy
const char* const Controller_text =
    "if(Impact && CtrlFlag!=0.0){"
    "\t\t     cout<<\"KE=\"<<KE()<<endl;"
    "\t\t     gamma=Ctrlgamma+CtrlGain*(CtrlKE-KE());} return(true);";

// potential energy with the downhill work of both masses added back
const char* const PEmod_text =
    "return PE()+(m0+m1)*g*q1*sin(gamma);";

// total energy with PEmod
const char* const TEmod_text =
    "return PEmod()+KE();";

// change of TE since the previous call
const char* const DeltaTE_text =
    "\t\t\t       static double teprev=0.0;"
    "\t\t\t       double result,tecurr;"
    "                               tecurr=TE();"
    "\t\t\t       result=tecurr-teprev;"
    "                               teprev=tecurr;"
    "\t\t\t       return result;";

// sets ISFFlag
const char* const set_sliding_flag_text =
    "ISFFlag=d;";

// sliding force at the current state and system matrix
const char* const get_ISFForce_text =
    "if(false){cout<<\"get_ISFForce \";} return rcontact_isf(Variables,Get_MAT());";

// root function of the end of sliding
const char* const neg_slide_power_text =
    "return -get_ISFForce()*guard_footx_t();";

// branch condition of the lift-off
const char* const slide_dpower_text =
    "return get_ISFForce()*guard_footx_tt(freefall);";

// modal damping of the leaf spring: SD on the second mode only
const char* const nmdamp_text =
    "\t\t     bool verbose=false;"
    "\t\t     dcovector result;"
    "\t\t     dgematrix T=lsjac();"
    "\t\t     dgematrix Tt=t(T);"
    "\t\t     dgematrix TTt=T*Tt;"
    "\t\t     dgematrix TTti=i(TTt);"
    "\t\t     dgematrix Mx=TTti*(T.supermatrix(T.m,MAT.n)*MAT*Tt.supermatrix(MAT.m,Tt.n))*TTti;"
    "                     dgematrix Mxsqrt=Mx.sqrt();"
    "                     dgematrix Mxsqrti=i(Mxsqrt);"
    "\t\t     dgematrix Kxp=Mxsqrti*Kx()*Mxsqrti;"
    "\t\t     if(verbose){"
    "\t\t     cout<<\"T\"<<T<<endl;"
    "                     cout<<\"TTt\"<<TTt<<endl;"
    "\t\t     cout<<\"TTti\"<<TTti<<endl;"
    "\t\t     cout<<\"Mx\"<<Mx<<endl;"
    "\t\t     cout<<\"Mxsqrt\"<<Mxsqrt<<endl;"
    "\t\t     cout<<\"Mxsqrti\"<<Mxsqrti<<endl;"
    "\t\t     cout<<\"Kxp\"<<Kxp<<endl;"
    "\t\t\t}"
    "\t\t     dcovector d;"
    "\t\t     dgematrix Z;"
    "                     Kxp.dsyev(d,Z);"
    "\t\t     dgematrix Ceta(Kxp.m,Kxp.n);"
    "                     Ceta.zero();"
    "\t\t     Ceta(1,1)=SD;"
    "\t\t     dgematrix Cxp=Z*Ceta*t(Z);"
    "                     dgematrix Cx=Mxsqrt*Cxp*Mxsqrt;"
    "\t\t     dgematrix Cq=Tt*Cx*T;"
    "                     result=-Cq*Velocities();"
    "\t\t     if(verbose){"
    "\t\t     cout<<\"d\"<<d<<endl;"
    "\t\t     cout<<\"Z\"<<Z<<endl;"
    "\t\t     cout<<\"Ceta\"<<Ceta<<endl;"
    "\t\t     cout<<\"Cxp\"<<Cxp<<endl;"
    "\t\t     cout<<\"Cx\"<<Cx<<endl;"
    "\t\t     cout<<\"Cq\"<<Cq<<endl;"
    "\t\t     cout<<\"result\"<<t(result)<<endl;"
    "\t\t\t}"
    "\t\t     return result;"
    "\t\t     ";

// on-the-fly force: modal damping added to RHS
const char* const add_nmdamp_text =
    "dcovector damp;"
    "\t\t\t if(true){ damp=nmdamp(); for(uint i=0; i<damp.l; ++i){RHS(i)+=damp(i);} }";

// vertical foot acceleration per unit horizontal foot force
const char* const rcontact_denom_text =
    "double result;"
    "\t\t\t result=(t((rcontact_jac(InVec).supermatrix(3,MAT.m))*i(MAT)*(rcontact_force(InVec).supermatrix(MAT.n,1)))*rcontact_nhat(InVec))(0,0);"
    "\t\t\t return result;";

// sliding force that keeps the foot on the ground
const char* const rcontact_isf_text =
    "ISFFlag=0.0;"
    "\t\t\t ISFNumer=-rcontact_numer(InVec,Get_Accelerations());"
    "                         ISFFlag=1.0;"
    "\t\t\t ISFDenom=rcontact_denom(InVec, MAT);"
    "\t\t\t ISF=ISFNumer/ISFDenom;"
    "\t\t\t if(false){cout<<Counter<<\": ISF=\"<<ISF<<\" ISFNumer=\"<<ISFNumer<<\" ISFDenom=\"<<ISFDenom<<endl;}"
    "\t\t\t return ISF;";

// generalised sliding force
const char* const rcontact_frictionforce_text =
    "return rcontact_force(InVec)*rcontact_isf(InVec, MAT);";

// on-the-fly force: sliding force added to RHS in sliding
const char* const add_isf_text =
    "dgematrix result;"
    "\t\t\t   if(State==sliding && ISFFlag==1.0){ result=rcontact_frictionforce(InVec, MAT); for(uint i=0; i<result.m; ++i){RHS(i)+=result(i,0);} }else{ ISF=0.0; }";

} // namespace

int main()
{
    // 6 coordinates, 2 bodies, largest integration step 0.005; the older library copy
    EOM_Generator eom(6, 2, 0.005, library_variant::tolbin2);

    // Parameters; their index in Parameters(*) is their place in the selected set.
    symbol m0("m0", "m_0");                   // mass of the body
    symbol i0("i0", "i_0");                   // pitch inertia of the body
    symbol m1("m1", "m_1");                   // mass of the leg
    symbol i1("i1", "i_1");                   // pitch inertia of the leg
    symbol g("g", "g");                       // gravitational acceleration
    symbol gamma("gamma", "\\gamma");         // slope angle (set by Controller)
    symbol r0x("r0x", "r0_x");                // spring attachment on the body, body x; slot offset
    symbol r0z("r0z", "r0_z");                // spring attachment on the body, body z
    symbol r1x("r1x", "r1_x");                // spring attachment on the leg, leg x
    symbol r1z("r1z", "r1_z");                // spring attachment on the leg, leg z
    symbol l1("l1", "l_1");                   // leg attachment point to the foot sole
    symbol rfoot("rfoot", "rfoot");           // foot radius
    symbol alpha("alpha", "\\alpha");         // rest angle of the leaf spring
    symbol LSpring("LSpring", "LSpring");     // leaf-spring length
    symbol EI("EI", "EI");                    // leaf-spring bending stiffness
    symbol ODMult("ODMult", "ODMult");        // multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");                    // modal damping coefficient
    symbol ISFFlag("ISFFlag", "ISFFlag");     // sliding-force flag
    symbol ISF("ISF", "ISF");                 // sliding friction force
    symbol ISFNumer("ISFNumer", "ISFNumer");  // numerator of the sliding force
    symbol ISFDenom("ISFDenom", "ISFDenom");  // denominator of the sliding force
    symbol CtrlFlag("CtrlFlag", "CtrlFlag");  // controller switch
    symbol CtrlGain("CtrlGain", "CtrlGain");  // controller gain
    symbol Ctrlgamma("Ctrlgamma", "Ctrlgamma"); // base slope of the controller
    symbol CtrlKE("CtrlKE", "CtrlKE");        // target kinetic energy of the controller

    constexpr auto& set = parameter_sets::selected<tolbin2::sets, set_selector>();
    const lst list1 = parameter_sets::relations(
        lst{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma}, set.parameters);
    const lst list2 = parameter_sets::relations(
        lst{EI, LSpring, ODMult, SD, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag, CtrlGain,
            Ctrlgamma, CtrlKE},
        set.parameters, tolbin2::list1_count);
    eom.Set_Parameters(concat_lists(list1, list2));
    // initial values in state-vector order: positions, then velocities
    eom.Set_Variables(parameter_sets::relations(
        lst{q0, q1, q2, q3, q4, q5, q0_t, q1_t, q2_t, q3_t, q4_t, q5_t}, set.initial_values));

    // Section: pitch and height of the body, pitch of the leg, with their rates.
    eom.Set_Poincare_Map(lst{q0, q0_t, q2, q2_t, q3, q3_t});

    // Geometry
    const matrix P0(3, 1, lst{q1, 0, q2}); // centre of mass of the body
    const matrix P1(3, 1, lst{q4, 0, q5}); // centre of mass of the leg
    // attachment points of the spring on the body and on the leg
    const matrix A0 = matsimp(P0 + Ry(q0) * matrix(3, 1, lst{r0x, 0, r0z}));
    const matrix A1 = matsimp(P1 + Ry(q3) * matrix(3, 1, lst{r1x, 0, r1z}));
    // z and x axes of the body
    const matrix e0z = matsimp(Ry(q0) * matrix(3, 1, lst{0, 0, 1}));
    const matrix e0x = matsimp(Ry(q0) * matrix(3, 1, lst{1, 0, 0}));
    // contact point of the rolling foot: rfoot below the foot centre, x carries the rolled arc
    const matrix FOOT = matsimp(P1 + Ry(q3) * matrix(3, 1, lst{r1x, 0, -(l1 - r1z) + rfoot})
                                - matrix(3, 1, lst{q3 * rfoot, 0, rfoot}));
    // spring deflection: attachment points apart along the body's z axis, relative pitch
    const ex x0 = ex(A0.transpose() * e0z).evalm().op(0) - ex(A1.transpose() * e0z).evalm().op(0);
    const matrix X(2, 1, lst{x0, (q0 - q3) - alpha});
    // cantilever stiffness of the leaf spring
    const ex k01 = ((-ODMult) * 6.0 * EI) / pow(LSpring, 2);
    const matrix K(2, 2, lst{(12.0 * EI) / pow(LSpring, 3), k01, k01, (4.0 * EI) / LSpring});

    eom.Add_Body(m0, matrix(3, 1, lst{0, i0, 0}), P0, matrix(3, 1, lst{0, q0, 0}), matrix(6, 1));
    eom.Add_Body(m1, matrix(3, 1, lst{0, i1, 0}), P1, matrix(3, 1, lst{0, q3, 0}), matrix(6, 1));

    eom.Add_LeafSpring(X, K);

    eom.Add_Acceleration_Field(lst{g * sin(gamma), 0, -g * cos(gamma)});

    // offset of the leg's attachment point from the slot line of the body
    const ex slot = matsimp(matsimp(A1 - P0).transpose() * e0x)(0, 0) - r0x;
    eom.Add_Constraint("stance", "velocity", "footx", eom.ImplicitDiff(FOOT(0, 0)));
    eom.Add_Constraint("stance", "position", "footz", FOOT(2, 0));
    eom.Add_Constraint("stance", "position", "slot", slot);
    eom.Add_Constraint("freefall", "position", "slot", slot);
    eom.Add_Constraint("sliding", "position", "slot", slot);

    eom.Set_State_Init("freefall");

    // User functions
    eom.Add_Function<char const*>("inline bool", "Map_Function", "", Map_Function_text);
    eom.Add_Function<char const*>("inline bool", "Controller", "", Controller_text);
    eom.Add_Function_Printable<char const*>("inline double", "PEmod", "", PEmod_text);
    eom.Add_Function_Printable<char const*>("inline double", "TEmod", "", TEmod_text);
    eom.Add_Function_Printable<char const*>("inline double", "DeltaTE", "", DeltaTE_text);
    eom.Add_Function<char const*>("inline void", "set_sliding_flag", "double d",
                                  set_sliding_flag_text);
    eom.Add_Function<char const*>("inline double", "get_ISFForce", "", get_ISFForce_text);
    eom.Add_Function<char const*>("inline double", "neg_slide_power", "", neg_slide_power_text);
    eom.Add_Function<char const*>("inline double", "slide_dpower", "", slide_dpower_text);
    eom.Add_Function<matrix>("inline dgematrix", "Kx", "", K);
    eom.Add_Function<matrix>("inline dgematrix", "lsjac", "", eom.ImplicitJacobian(X, eom.q_t));
    eom.Add_Function<char const*>("inline dcovector", "nmdamp", "", nmdamp_text);
    eom.Add_OnTheFly_Force<char const*>("inline void", "add_nmdamp(InVec)", "dcovector InVec",
                                        add_nmdamp_text);
    // vertical acceleration of the foot contact point
    const matrix FOOT_tt = GiNaC::ex_to<matrix>(eom.ImplicitDiff(FOOT, 2));
    eom.Add_Function_EOM<ex>("inline double", "rcontact_numer", "dcovector InVec, dcovector LHS_EOM",
                             matsimp(FOOT_tt.transpose() * matrix(3, 1, lst{0, 0, 1}))(0, 0));
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_nhat", "dcovector InVec",
                                 matrix(3, 1, lst{0, 0, 1}));
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_jac", "dcovector InVec",
                                 eom.ImplicitJacobian(FOOT, eom.q_t));
    // generalised force of a unit force along x on the leg at the foot contact point
    const matrix T = eom.Get_T();
    const matrix B = eom.Body_Force_XForm(1, ex(FOOT - eom.RCM_Body(1)).evalm());
    eom.Add_Function_EOM<matrix>("inline dgematrix", "rcontact_force", "dcovector InVec",
                                 matsimp(T.transpose() * B * matrix(3, 1, lst{1, 0, 0})));
    eom.Add_Function_EOM<char const*>("inline double", "rcontact_denom",
                                      "dcovector InVec, dgematrix MAT", rcontact_denom_text);
    eom.Add_Function_EOM<char const*>("inline double", "rcontact_isf",
                                      "dcovector InVec, dgematrix MAT", rcontact_isf_text);
    eom.Add_Function_EOM<char const*>("inline dgematrix", "rcontact_frictionforce",
                                      "dcovector InVec, dgematrix MAT", rcontact_frictionforce_text);
    // the equations of motion pass MATTemp in the place of MAT
    eom.Add_OnTheFly_Force<char const*>("inline void", "add_isf(InVec,MATTemp)",
                                        "dcovector InVec, dgematrix MAT", add_isf_text);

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
