// tolbin7: planar hopping robot, version 7. Main body and leg joined by a slot and a leaf
// spring with a damping matrix, rolling foot, contact states stance / freefall / sliding.
//
// What sets this version apart: the parameter SlopeFlag, with which the controller applies a
// slope deviation from a two-entry table at every impact; the damping matrix
// R^T diag(c1^2, c2^2) R printed on the console; the printable clock RealTime in real units.
// At the compiled-in values the damping, the modal damping, the launch control and the slope
// deviation add nothing (c1, c2, SD, CtrlFlag and SlopeFlag are zero).
// Geometry, mechanics, events and the shared function texts come from hopper_common.h.
//
// The declaration order fixes the parameter indices, the order of the initial values, the
// function registry and so the generated files; do not reorder.

#include "hopper_common.h"
#include "Hybrid_Code_Generator.h"

using GiNaC::symbol;

namespace {

// Returns true. The countdown of CtrlFlag at impacts is switched off by its leading false;
// with SlopeFlag set every impact applies the slope deviation.
const char* const controller_text =
    "if(false && Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     "
    "if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     if(Impact && SlopeFlag){\t\t     "
    "SetSlopeDev();}\t\t     return(true);";

// The slope deviation: at the first impact the slope gamma_0 and the position x_0 are kept;
// later gamma is gamma_0 plus the table entry of the travel q1 - x_0 while that is below
// xmax = 3.5, else gamma_0. The index int((q1-x_0)/xmax) is 0 over (-3.5, 3.5), so only the
// first entry is ever read there, and it is bounded from above only.
const char* const slope_deviation_text =
    "\t\t     static double gamma_0=0.0;\t\t     static double x_0=0.0;\t\t     "
    "const double xmax=3.5;\t\t     double slparr[2]={2.3,3.4};\t\t     "
    "if(ImpactCounter<=1){gamma_0=gamma; x_0=q1;}\t\t     "
    "else if((q1-x_0)<xmax){gamma=gamma_0+slparr[int((q1-x_0)/xmax)];}\t\t\telse{gamma=gamma_0;}";

} // namespace

int main(int argc, char** argv)
{
    model_program_help(argc, argv);
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005, {shell_script::current, source_registration::none});

    // Parameters: the position in this list is the index in Parameters(*).
    symbol m0("m0", "m0");                      // mass of the main body
    symbol i0("i0", "i0");                      // pitch inertia of the main body
    symbol m1("m1", "m1");                      // mass of the leg
    symbol i1("i1", "i1");                      // pitch inertia of the leg
    symbol r0x("r0x", "r0x");                   // attachment point on the main body, x; slot offset
    symbol r0z("r0z", "r0z");                   // attachment point on the main body, z
    symbol r1x("r1x", "r1x");                   // attachment point on the leg, x
    symbol r1z("r1z", "r1z");                   // attachment point on the leg, z
    symbol l1("l1", "l1");                      // attachment point of the leg to the foot sole
    symbol rfoot("rfoot", "rfoot");             // radius of the rolling foot
    symbol alpha("alpha", "alpha");             // rest angle of the leaf spring
    symbol g("g", "g");                         // magnitude of gravity
    symbol gamma("gamma", "gamma");             // slope angle
    symbol EI("EI", "EI");                      // bending stiffness of the leaf spring
    symbol LSpring("LSpring", "LSpring");       // length of the leaf spring
    symbol ODMult("ODMult", "ODMult");          // multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");                      // modal damping coefficient
    symbol c1("c1", "c1");                      // first principal damping coefficient, squared
    symbol c2("c2", "c2");                      // second principal damping coefficient, squared
    symbol c3("c3", "c3");                      // angle of the principal damping axes
    symbol ISFFlag("ISFFlag", "ISFFlag");       // sliding-force flag
    symbol ISF("ISF", "ISF");                   // sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer");    // its numerator
    symbol ISFDenom("ISFDenom", "ISFDenom");    // its denominator
    symbol CtrlFlag("CtrlFlag", "CtrlFlag");    // map iterations under launch control
    symbol SlopeFlag("SlopeFlag", "SlopeFlag"); // slope deviation switch
    symbol PerN("PerN", "PerN");                // section at every PerN-th impact
    symbol CtrlVel("CtrlVel", "CtrlVel");       // target forward speed of the launch control
    symbol CtrlGain("CtrlGain", "CtrlGain");    // gain of the launch control

    const hopper::damped_parameters par{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma,
                                   EI, LSpring, ODMult, SD, c1, c2, c3, ISFFlag, ISF, ISFNumer,
                                   ISFDenom, CtrlFlag, SlopeFlag, PerN, CtrlVel, CtrlGain};

    // the parameters, initial values, section; bodies, spring with the damping
    // R^T diag(c1^2, c2^2) R ("cmat=" printed), gravity, constraints, initial state stance
    const hopper::mechanics mech = hopper::declare_damped_model(eom, par);

    // User functions, Map_Function first and add_isf last.
    hopper::add_map_function(eom);
    eom.Add_Function<char const*>("inline bool", "Controller", "", controller_text);
    hopper::add_printables(eom, mech.geo, true);
    eom.Add_Function<char const*>("inline void", "SetSlopeDev", "", slope_deviation_text);
    eom.Add_OnTheFly_Force<char const*>("inline void", "launchcontrol(InVec)", "dcovector InVec",
                                        hopper::texts::launchcontrol_map_count);
    hopper::add_common_tail(eom, mech, hopper::texts::add_nmdamp_always);

    // touch-down, lift-off, end of sliding
    hopper::add_events(eom);

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
