// tolbin4: planar hopping robot, version 4. Main body and leg joined by a slot and a leaf
// spring, rolling foot, gravity on a slope, contact states stance / freefall / sliding; the
// spring is damped by the modal damping force added on the fly, no damping matrix.
//
// What sets this version apart: an energy-kick controller that, at an impact while CtrlFlag
// != 0 and the slope-corrected energy TEmod lies below CtrlE, adds CtrlK to the leg's pitch
// rate; the Poincare section at every int(PerN)-th impact into stance.
//
// Parameters and initial values come from one of five compiled-in sets (tolbin45_sets.h, the
// numbers tolbin5 carries too), handed over in bulk; the constant parameter_set in main picks
// it. Geometry, mechanics, events and the shared function texts come from hopper_common.h.
//
// The declaration order fixes the parameter indices, the function registry and so the
// generated files; do not reorder.

#include "hopper_common.h"
#include "Hybrid_Code_Generator.h"

#include "parameter_sets.h"
#include "tolbin45_sets.h"

using GiNaC::symbol;

namespace {

// The number of the parameter set applied; a build may name another with
// -DSET_SELECTOR=<number>. One that names no set does not build.
#ifndef SET_SELECTOR
#define SET_SELECTOR 3
#endif

// At an impact with CtrlFlag set and TEmod below CtrlE: kicks the leg's pitch rate by CtrlK.
const char* const controller_text =
    "if(Impact && CtrlFlag!=0.0 && TEmod()<CtrlE){\t\t     q3_t+=CtrlK;} return(true);";

} // namespace

int main(int argc, char** argv)
{
    model_program_help(argc, argv);
    // 6 coordinates, 2 bodies, largest integration step 0.005
    EOM_Generator eom(6, 2, 0.005, {shell_script::current, source_registration::none});

    // Parameters; their index in Parameters(*) is their place in the selected set.
    symbol m0("m0", "m_0");                  // mass of the main body
    symbol i0("i0", "i_0");                  // pitch inertia of the main body
    symbol m1("m1", "m_1");                  // mass of the leg
    symbol i1("i1", "i_1");                  // pitch inertia of the leg
    symbol g("g", "g");                      // magnitude of gravity
    symbol gamma("gamma", "\\gamma");        // slope angle
    symbol r0x("r0x", "r0_x");               // attachment point on the main body, x; slot offset
    symbol r0z("r0z", "r0_z");               // attachment point on the main body, z
    symbol r1x("r1x", "r1_x");               // attachment point on the leg and foot centre, x
    symbol r1z("r1z", "r1_z");               // attachment point on the leg, z
    symbol l1("l1", "l_1");                  // leg attachment point to the foot sole
    symbol rfoot("rfoot", "rfoot");          // radius of the rolling foot
    symbol alpha("alpha", "\\alpha");        // rest angle of the leaf spring
    symbol LSpring("LSpring", "LSpring");    // length of the leaf spring
    symbol EI("EI", "EI");                   // bending stiffness of the leaf spring
    symbol ODMult("ODMult", "ODMult");       // multiplier of the off-diagonal stiffness
    symbol SD("SD", "SD");                   // modal damping coefficient
    symbol ISFFlag("ISFFlag", "ISFFlag");    // sliding-force flag
    symbol ISF("ISF", "ISF");                // sliding force
    symbol ISFNumer("ISFNumer", "ISFNumer"); // its numerator
    symbol ISFDenom("ISFDenom", "ISFDenom"); // its denominator
    symbol CtrlFlag("CtrlFlag", "CtrlFlag"); // controller switch
    symbol PerN("PerN", "PerN");             // section at every PerN-th impact
    symbol CtrlE("CtrlE", "CtrlE");          // energy below which the controller kicks
    symbol CtrlK("CtrlK", "CtrlK");          // the kick of the leg's pitch rate

    const hopper::bulk_parameters par{m0, i0, m1, i1, r0x, r0z, r1x, r1z, l1, rfoot, alpha, g, gamma,
                                   EI, LSpring, ODMult, SD, ISFFlag, ISF, ISFNumer, ISFDenom,
                                   CtrlFlag, PerN, CtrlE, CtrlK};

    // the selected set in two bulk calls, the section; bodies, spring, gravity, constraints,
    // initial state stance
    constexpr int parameter_set = SET_SELECTOR;
    const hopper::mechanics mech = hopper::declare_bulk_model(
        eom, par, parameter_sets::selected<tolbin45::sets, parameter_set>());

    // User functions
    hopper::add_map_function(eom);
    eom.Add_Function<char const*>("inline bool", "Controller", "", controller_text);
    hopper::add_printables(eom, mech.geo, false);
    hopper::add_common_tail(eom, mech, hopper::texts::add_nmdamp_always);

    hopper::add_events(eom);

    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
