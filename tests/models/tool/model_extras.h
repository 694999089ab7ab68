// Model hooks of tolbin9 for the runtime's simulator (the test build of a tool from
// tolbin9's output). The acceleration-level constraint counts and the coordinate rates
// follow from the generated fragments (the velocity-level counts and the velocities), so
// neither HYBRID_MODEL_SETS_ACCDOCS nor HYBRID_MODEL_SETS_COORDRATES is defined.

// tolbin9's registered text of get_ISFForce writes to cout unqualified
static inline std::ostream& cout = std::cout;

// tolbin9 has no parameter that would make a run meaningless
bool Model_ParametersOk(const dcovector&, string&) { return true; }

// no model-specific end of a map iteration
bool Model_MapStop() { return false; }
