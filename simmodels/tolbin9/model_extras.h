// Hooks of tolbin9's model for a simulator built from tolbin9's generated
// fragments: what the fragments need of the class and the generator does not
// write.
//
// Neither HYBRID_MODEL_SETS_ACCDOCS nor HYBRID_MODEL_SETS_COORDRATES is defined:
// tolbin9's "vars_assign.c" sets no acceleration-level counts, so each state's
// multiplier count is taken from StateVelDOCs (its velocity-level count, the
// rows the fragments write), and its "eom_accel_solver.c" computes no
// coordinate rates, so CoordRates are the speeds.

// get_ISFForce's registered text writes to an unqualified cout (dead code
// behind if(false), but it must compile inside the class).
static inline std::ostream& cout = std::cout;

// The section test Map_Function takes ImpactCounter modulo PerN (entry 26)
// truncated to an int: it must be at least 1 and an int. A model whose PerN
// stands elsewhere defines HOPPER_PERN_ENTRY before it includes this file.
#ifndef HOPPER_PERN_ENTRY
#define HOPPER_PERN_ENTRY 26
#endif
bool Model_ParametersOk(const dcovector& p, string& why) {
  const double pern = p(HOPPER_PERN_ENTRY);
  if (!(pern >= 1.0 && pern < 2147483648.0)) {
    std::ostringstream msg;
    msg.precision(17);
    msg << "entry " << HOPPER_PERN_ENTRY << " (PerN) is " << pern
        << ": the section period must be a number from 1 to 2147483647";
    why = msg.str();
    return false;
  }
  return true;
}

// A map iteration also ends when the main body has pitched over (q0 > pi).
bool Model_MapStop() { return Variables(0) > M_PI; }
