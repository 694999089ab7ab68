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
// handed over in bulk; set_selector picks it. Geometry, mechanics, events and the function
// texts it shares with the later versions come from hopper_common.h. What is its own: the
// older shell script, the section at every impact into stance, the start in freefall, the
// controller, and spring Jacobian and modal damping as plain functions of the current state
// Variables (the later versions evaluate them at the stage state InVec).
//
// The declaration order fixes the parameter indices, the function registry and so the
// generated files; do not reorder.

#include "stable_order.h"
#include "hopper_common.h"
#include "Hybrid_Code_Generator.h"

#include "parameter_sets.h"
#include "tolbin2_sets.h"

using GiNaC::lst;
using GiNaC::matrix;
using GiNaC::symbol;

namespace {

// The parameter set handed to the generator; one that names no set does not build.
constexpr int set_selector = 10;

// Source texts of the user functions that are tolbin2's own, copied unchanged into the
// generated function files. The runs of tabs and blanks between statements belong to the texts.

// section test: an impact has just happened and the state is stance
const char* const Map_Function_text =
    "return(Impact && (State==stance));";

// at an impact with CtrlFlag set: slope from the kinetic energy
const char* const Controller_text =
    "if(Impact && CtrlFlag!=0.0){"
    "\t\t     cout<<\"KE=\"<<KE()<<endl;"
    "\t\t     gamma=Ctrlgamma+CtrlGain*(CtrlKE-KE());} return(true);";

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

} // namespace

int main(int argc, char** argv)
{
    model_program_help(argc, argv);
    // 6 coordinates, 2 bodies, largest integration step 0.005; the older shell script, no
    // source-file declarations
    EOM_Generator eom(6, 2, 0.005, {shell_script::older, source_registration::none});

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

    const hopper::mechanics_symbols mech_par{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha,
                                             g, gamma, EI, LSpring, ODMult};

    // the selected set in two bulk calls (the initial values in state-vector order)
    hopper::declare_set(eom, lst{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma},
                        lst{EI, LSpring, ODMult, SD, ISFFlag, ISF, ISFNumer, ISFDenom, CtrlFlag,
                            CtrlGain, Ctrlgamma, CtrlKE},
                        parameter_sets::selected<tolbin2::sets, set_selector>());

    // Section: pitch and height of the body, pitch of the leg, with their rates.
    eom.Set_Poincare_Map(hopper::poincare_section());

    // bodies, spring, gravity, constraints; the simulation starts in freefall
    const hopper::mechanics mech = hopper::declare_mechanics(eom, mech_par, "freefall");

    // User functions
    hopper::add_map_function(eom, Map_Function_text);
    eom.Add_Function<char const*>("inline bool", "Controller", "", Controller_text);
    hopper::add_energy_printables(eom);
    hopper::add_printable_text(eom, "DeltaTE", hopper::texts::delta_te);
    hopper::add_sliding_power_functions(eom);
    // stiffness, the deflections' Jacobian and the modal damping, at the current state
    eom.Add_Function<matrix>("inline dgematrix", "Kx", "", mech.K);
    eom.Add_Function<matrix>("inline dgematrix", "lsjac", "", eom.ImplicitJacobian(mech.X, eom.q_t));
    eom.Add_Function<char const*>("inline dcovector", "nmdamp", "", nmdamp_text);
    eom.Add_OnTheFly_Force<char const*>("inline void", "add_nmdamp(InVec)", "dcovector InVec",
                                        add_nmdamp_text);
    hopper::add_contact_kinematics(eom, mech.geo);
    hopper::add_sliding_force(eom);

    // touch-down, lift-off, end of sliding
    hopper::add_events(eom);

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
