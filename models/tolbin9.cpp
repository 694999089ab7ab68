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
#include "hopper_common.h"
#include "Hybrid_Code_Generator.h"

using GiNaC::symbol;

int main(int argc, char** argv)
{
    model_program_help(argc, argv);
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005);

    // Parameters: the position in this list is the index in Parameters(*).
    symbol m0("m0", "m0");             // mass of body 0
    symbol i0("i0", "i0");             // pitch inertia of body 0
    symbol m1("m1", "m1");             // mass of body 1
    symbol i1("i1", "i1");             // pitch inertia of body 1
    symbol r0x("r0x", "r0x");          // attachment point on body 0, x (body axes); slot offset
    symbol r0z("r0z", "r0z");          // attachment point on body 0, z
    symbol r1x("r1x", "r1x");          // attachment point on body 1, x
    symbol r1z("r1z", "r1z");          // attachment point on body 1, z
    symbol l1("l1", "l1");             // attachment point of body 1 to the foot sole
    symbol rfoot("rfoot", "rfoot");    // radius of the rolling foot
    symbol alpha("alpha", "alpha");    // rest angle of the leaf spring
    symbol g("g", "g");                // magnitude of gravity
    symbol gamma("gamma", "gamma");    // slope angle
    symbol EI("EI", "EI");             // bending stiffness of the leaf spring
    symbol LSpring("LSpring", "LSpring"); // length of the leaf spring
    symbol ODMult("ODMult", "ODMult"); // multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");             // modal damping coefficient
    symbol c1("c1", "c1");             // sqrt of the first principal damping coefficient
    symbol c2("c2", "c2");             // sqrt of the second principal damping coefficient
    symbol c3("c3", "c3");             // angle of the principal damping axes
    symbol ISFFlag("ISFFlag", "ISFFlag");    // sliding-force flag
    symbol ISF("ISF", "ISF");                // sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer"); // numerator of the sliding force
    symbol ISFDenom("ISFDenom", "ISFDenom"); // denominator of the sliding force
    symbol CtrlFlag("CtrlFlag", "CtrlFlag"); // impacts left under launch control
    symbol SlopeFlag("SlopeFlag", "SlopeFlag"); // slope deviation switch
    symbol PerN("PerN", "PerN");             // section at every PerN-th impact
    symbol CtrlVel("CtrlVel", "CtrlVel");    // target forward speed of the launch control
    symbol CtrlGain("CtrlGain", "CtrlGain"); // gain of the launch control

    const hopper::damped_parameters par{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma,
                                   EI, LSpring, ODMult, SD, c1, c2, c3, ISFFlag, ISF, ISFNumer,
                                   ISFDenom, CtrlFlag, SlopeFlag, PerN, CtrlVel, CtrlGain};

    // the parameters, initial values, section; bodies, spring with the damping
    // R^T diag(c1^2, c2^2) R ("cmat=" printed), gravity, constraints, initial state stance
    const hopper::mechanics mech = hopper::declare_damped_model(eom, par);

    // User functions; ten of them are hand-written sources beside this file.
    hopper::add_map_function(eom);
    eom.Add_Function_Source("function_Controller.c");
    eom.Add_Function_Source("function_donothing.c");
    eom.Add_Function_Source("function_SetSlopeDev.c");
    hopper::add_real_time(eom);
    hopper::add_energy_printables(eom);
    hopper::add_initial_rate_printables(eom);
    eom.Add_Function_Printable_Source("function_DeltaTE.c", "DeltaTE");
    hopper::add_foot_x(eom, mech.geo);
    eom.Add_Function_Printable_Source("function_HopLength.c", "HopLength");
    eom.Add_OnTheFly_Force_Source("function_launchcontrol.c", "launchcontrol(InVec)");
    hopper::add_spring_functions(eom, mech);
    eom.Add_Function_EOM_Source("function_nmdamp.c");
    eom.Add_OnTheFly_Force_Source("function_add_nmdamp.c", "add_nmdamp(InVec)");
    hopper::add_sliding_power_functions(eom);
    hopper::add_contact_kinematics(eom, mech.geo);
    eom.Add_Function_EOM_Source("function_rcontact_frictionforce.c");
    eom.Add_OnTheFly_Force_Source("function_add_isf.c", "add_isf(InVec,MATTemp)");

    // touch-down, lift-off, end of sliding
    hopper::add_events(eom);

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
