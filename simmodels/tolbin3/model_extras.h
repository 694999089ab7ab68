// Hooks of tolbin3's model for a simulator built from tolbin3's generated fragments: what the
// fragments need of the class and the generator does not write. tolbin4 and tolbin5 use them
// too: the three versions declare their 25 parameters in the same places (PerN at entry 22)
// and register the same section test.
//
// Neither HYBRID_MODEL_SETS_ACCDOCS nor HYBRID_MODEL_SETS_COORDRATES is defined: the
// generated "vars_assign.c" sets no acceleration-level counts, so each state's multiplier
// count is its velocity-level count, and "eom_accel_solver.c" computes no coordinate rates,
// so CoordRates are the speeds.

// The registered texts write to an unqualified cout and endl: tolbin3's controller at an
// impact with CtrlFlag set; get_ISFForce, nmdamp and rcontact_isf behind flags that are off.
static inline std::ostream& cout = std::cout;
static std::ostream& endl(std::ostream& os) { return std::endl(os); }

// The section test Map_Function takes ImpactCounter modulo PerN (entry 22) truncated to an
// int: it must be at least 1 and an int.
bool Model_ParametersOk(const dcovector& p, string& why) {
  const double pern = p(22);
  if (!(pern >= 1.0 && pern < 2147483648.0)) {
    std::ostringstream msg;
    msg.precision(17);
    msg << "entry 22 (PerN) is " << pern
        << ": the section period must be a number from 1 to 2147483647";
    why = msg.str();
    return false;
  }
  return true;
}

// A map iteration also ends when the main body has pitched over (q0 > pi).
bool Model_MapStop() { return Variables(0) > M_PI; }
