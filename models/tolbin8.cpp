// tolbin8: planar hopping robot, version 8. Main body and leg joined by a slot and a leaf
// spring with a damping matrix, rolling foot, contact states stance / freefall / sliding.
//
// What sets this version apart lies in its user functions: a controller that counts CtrlFlag
// down at every impact, writes donothing() (from the hand-written "function_donothing.c") at
// every impact and, with SlopeFlag set, applies the slope deviation of a 93-entry table; a
// launch force on the forward speed while CtrlFlag > 0; modal damping while SD > 0.
// Geometry, mechanics, events and the shared function texts come from hopper_common.h.
//
// It is built with the older source registration: a hand-written source is registered with the
// type "source" and the file in the name.
//
// The declaration order fixes the parameter indices, the order of the initial values, the
// function registry and so the generated files; do not reorder.

#include "hopper_common.h"
#include "Hybrid_Code_Generator.h"

using GiNaC::symbol;

namespace {

// At an impact: one controlled hop less while CtrlFlag > 0, the slope deviation when
// SlopeFlag is set, donothing() written, ISFNumer cleared; between impacts ISFNumer keeps the
// largest foot height since the last impact.
const char* const controller_text =
    "if(Impact && CtrlFlag>0.0){\t\t     CtrlFlag-=1.0;\t\t     if(false && CtrlFlag<5){"
    "CtrlVel=(CtrlVel+q1_t)/2.0;}\t\t     if(false && CtrlFlag<=0.0){CtrlVel=q1_t;}}\t\t     "
    "if(Impact && SlopeFlag){\t\t     SetSlopeDev();}\t\t     "
    "if(Impact){                     cout<<donothing()<<endl;\t\t     ISFNumer=0;} "
    "else{\t\t     if(guard_footz()>ISFNumer){\t\t     ISFNumer=guard_footz();}}\t\t     "
    "return(true);";

// The slope deviation: gamma = the slope at the first impact plus the table entry of the
// distance travelled since then, 93 cells over 23.0 length units; outside them the slope of
// the first impact.
const char* const slope_deviation_text =
    "                     const uint dim=93;\t\t     static double gamma_0=0.0;\t\t     "
    "static double x_0=0.0;\t\t     const double xmax=23.0;\t\t     double slparr[dim]={"
    "4.3515e-03, 4.4714e-03, 4.5914e-03, 1.6198e-03,-1.3518e-03,-1.6867e-03,-2.0216e-03,"
    "-1.8001e-03,-1.5787e-03,-4.9004e-04, 5.9858e-04, 6.9998e-04, 8.0138e-04, 1.6443e-03, "
    "2.4873e-03, 2.6808e-03, 2.8744e-03, 2.1606e-03, 1.4468e-03, 9.2703e-05,-1.2614e-03, "
    "1.2666e-03, 3.7947e-03, 3.7718e-03, 3.7489e-03, 3.6442e-03, 3.5395e-03, 1.7839e-03, "
    "2.8357e-05,-1.9474e-04,-4.1785e-04, 3.2882e-05, 4.8361e-04, 1.9032e-03, 3.3227e-03, "
    "3.0287e-03, 2.7346e-03, 3.7766e-03, 4.8185e-03, 2.3336e-03,-1.5135e-04,-2.1483e-04,"
    "-2.7831e-04, 1.6482e-03, 3.5747e-03, 1.4172e-03,-7.4040e-04,-2.4494e-05, 6.9141e-04,"
    "-2.7413e-04,-1.2397e-03, 3.2186e-04, 1.8834e-03, 1.9381e-03, 1.9928e-03, 2.7992e-03, "
    "3.6057e-03, 2.5876e-03, 1.5694e-03, 1.2887e-03, 1.0079e-03, 1.4227e-04,-7.2339e-04, "
    "3.6104e-04, 1.4455e-03, 6.6343e-04,-1.1859e-04,-4.4765e-04,-7.7671e-04,-8.7045e-04,"
    "-9.6420e-04,-1.9672e-03,-2.9702e-03,-2.4348e-03,-1.8995e-03,-1.7438e-03,-1.5880e-03,"
    "-4.0845e-03,-6.5811e-03,-5.3311e-03,-4.0810e-03,-4.2405e-03,-4.4000e-03,-5.3337e-03,"
    "-6.2674e-03,-5.9983e-03,-5.7291e-03,-4.6280e-03,-3.5270e-03,-3.3619e-03,-3.1968e-03,"
    "-3.3687e-03,-3.5405e-03};\t\t     if(ImpactCounter<=1){gamma_0=gamma; x_0=q1;}\t\t     "
    "else if((q1-x_0)<xmax && (q1-x_0)>0.0){gamma=gamma_0+slparr[int(dim*(q1-x_0)/xmax)];"
    "}\t\t\telse{gamma=gamma_0;}";

// While CtrlFlag > 0: a force on q1 that drives the forward speed towards CtrlVel (the pitch
// feedback has the gain 0.0).
const char* const launchcontrol_text =
    "double temp0, temp1;\t\t\t   if(CtrlFlag>0){ "
    "temp0=(CtrlGain*0.0)*( (q0-(-0.27)) + (q0_t-0.0) ); temp1=CtrlGain*(q1_t-CtrlVel); "
    "RHS(0)-=temp0; RHS(1)-=temp1; }";

// The modal damping, added only while SD > 0.
const char* const add_nmdamp_text =
    "dcovector damp;\t\t\t if(SD>0.0){ damp=nmdamp(InVec); for(uint i=0; i<damp.l; ++i){"
    "RHS(i)+=damp(i);} }";

} // namespace

int main(int argc, char** argv)
{
    model_program_help(argc, argv);
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005, {shell_script::current, source_registration::older});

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
    symbol ISFNumer("ISFNumer", "ISFNumer");    // its numerator; highest foot since the last impact
    symbol ISFDenom("ISFDenom", "ISFDenom");    // its denominator
    symbol CtrlFlag("CtrlFlag", "CtrlFlag");    // impacts left under control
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

    // User functions: the hand-written source first, then the texts and expressions.
    eom.Add_Function_Source("function_donothing.c");
    hopper::add_map_function(eom);
    eom.Add_Function<char const*>("inline bool", "Controller", "", controller_text);
    hopper::add_printables(eom, mech.geo, true);
    eom.Add_Function<char const*>("inline void", "SetSlopeDev", "", slope_deviation_text);
    eom.Add_OnTheFly_Force<char const*>("inline void", "launchcontrol(InVec)", "dcovector InVec",
                                        launchcontrol_text);
    hopper::add_common_tail(eom, mech, add_nmdamp_text);

    hopper::add_events(eom);

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
