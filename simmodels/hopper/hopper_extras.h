// Hooks of the planar hopper programs (tolbin2 to tolbin9) for a simulator built from a
// program's generated fragments: what the fragments need of the class and the generator does
// not write. A model folder's model_extras.h includes this file; Hybrid.h includes that one
// inside the class.
//
// Neither HYBRID_MODEL_SETS_ACCDOCS nor HYBRID_MODEL_SETS_COORDRATES is defined: the programs'
// "vars_assign.c" sets no acceleration-level counts, so each state's multiplier count is taken
// from StateVelDOCs (its velocity-level count, the rows the fragments write), and their
// "eom_accel_solver.c" computes no coordinate rates, so CoordRates are the speeds.

// The registered texts write to an unqualified cout (get_ISFForce, behind if(false)) and end
// lines with an unqualified endl (the controllers, and nmdamp and rcontact_isf in blocks
// switched off by false conditions); both must compile inside the class.
static inline std::ostream& cout = std::cout;
static std::ostream& endl(std::ostream& os) { return std::endl(os); }

#include "pern_entry.h"

// The section test Map_Function takes ImpactCounter modulo PerN truncated to an int: PerN must
// be at least 1 and an int. A model without PerN reads no parameter as a count or an index,
// so every parameter vector is accepted.
bool Model_ParametersOk(const dcovector& p, string& why) {
  if (hopper_pern_entry < 0) return true;
  const double pern = p(hopper_pern_entry);
  if (!(pern >= 1.0 && pern < 2147483648.0)) {
    std::ostringstream msg;
    msg.precision(17);
    msg << "entry " << hopper_pern_entry << " (PerN) is " << pern
        << ": the section period must be a number from 1 to 2147483647";
    why = msg.str();
    return false;
  }
  return true;
}

// A map iteration also ends when the main body has pitched over (q0 > pi).
bool Model_MapStop() { return Variables(0) > M_PI; }
