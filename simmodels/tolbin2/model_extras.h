// Hooks of tolbin2's model for a simulator built from tolbin2's generated fragments: what
// the fragments need of the class and the generator does not write.
//
// Neither HYBRID_MODEL_SETS_ACCDOCS nor HYBRID_MODEL_SETS_COORDRATES is defined: tolbin2's
// "vars_assign.c" sets no acceleration-level counts, so each state's multiplier count is its
// velocity-level count, and its "eom_accel_solver.c" computes no coordinate rates, so
// CoordRates are the speeds.

// The registered texts of Controller, get_ISFForce, nmdamp and rcontact_isf write to an
// unqualified cout and endl (Controller at an impact with CtrlFlag set; the others behind
// flags that are off).
static inline std::ostream& cout = std::cout;
static std::ostream& endl(std::ostream& os) { return std::endl(os); }

// tolbin2's functions read no parameter as a count or an index: every parameter vector
// is accepted.
bool Model_ParametersOk(const dcovector&, string&) { return true; }

// A map iteration also ends when the main body has pitched over (q0 > pi).
bool Model_MapStop() { return Variables(0) > M_PI; }
