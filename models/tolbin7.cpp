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

int main()
{
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005, library_variant::tolbin7);

    // Parameters: the position in this list is the index in Parameters(*).
    symbol m0("m0", "m0");                      //  0 mass of the main body
    symbol i0("i0", "i0");                      //  1 pitch inertia of the main body
    symbol m1("m1", "m1");                      //  2 mass of the leg
    symbol i1("i1", "i1");                      //  3 pitch inertia of the leg
    symbol r0x("r0x", "r0x");                   //  4 attachment point on the main body, x; slot offset
    symbol r0z("r0z", "r0z");                   //  5 attachment point on the main body, z
    symbol r1x("r1x", "r1x");                   //  6 attachment point on the leg, x
    symbol r1z("r1z", "r1z");                   //  7 attachment point on the leg, z
    symbol l1("l1", "l1");                      //  8 attachment point of the leg to the foot sole
    symbol rfoot("rfoot", "rfoot");             //  9 radius of the rolling foot
    symbol alpha("alpha", "alpha");             // 10 rest angle of the leaf spring
    symbol g("g", "g");                         // 11 magnitude of gravity
    symbol gamma("gamma", "gamma");             // 12 slope angle
    symbol EI("EI", "EI");                      // 13 bending stiffness of the leaf spring
    symbol LSpring("LSpring", "LSpring");       // 14 length of the leaf spring
    symbol ODMult("ODMult", "ODMult");          // 15 multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");                      // 16 modal damping coefficient
    symbol c1("c1", "c1");                      // 17 first principal damping coefficient, squared
    symbol c2("c2", "c2");                      // 18 second principal damping coefficient, squared
    symbol c3("c3", "c3");                      // 19 angle of the principal damping axes
    symbol ISFFlag("ISFFlag", "ISFFlag");       // 20 sliding-force flag
    symbol ISF("ISF", "ISF");                   // 21 sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer");    // 22 its numerator
    symbol ISFDenom("ISFDenom", "ISFDenom");    // 23 its denominator
    symbol CtrlFlag("CtrlFlag", "CtrlFlag");    // 24 map iterations under launch control
    symbol SlopeFlag("SlopeFlag", "SlopeFlag"); // 25 slope deviation switch
    symbol PerN("PerN", "PerN");                // 26 section at every PerN-th impact
    symbol CtrlVel("CtrlVel", "CtrlVel");       // 27 target forward speed of the launch control
    symbol CtrlGain("CtrlGain", "CtrlGain");    // 28 gain of the launch control

    const hopper::parameters29 par{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma,
                                   EI, LSpring, ODMult, SD, c1, c2, c3, ISFFlag, ISF, ISFNumer,
                                   ISFDenom, CtrlFlag, SlopeFlag, PerN, CtrlVel, CtrlGain};

    // the parameters, initial values, section; bodies, spring with the damping
    // R^T diag(c1^2, c2^2) R ("cmat=" printed), gravity, constraints, initial state stance
    const hopper::mechanics mech = hopper::declare_model29(eom, par);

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
