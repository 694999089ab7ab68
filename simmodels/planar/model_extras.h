// Hooks of the planar hopping-robot model that the generated-code contract
// does not cover.

// "vars_assign.c" fills StateAccDOCs; "eom_accel_solver.c" fills CoordRates.
#define HYBRID_MODEL_SETS_ACCDOCS
#define HYBRID_MODEL_SETS_COORDRATES

// The section test divides ImpactCounter by PerN (entry 26) truncated to an
// unsigned integer: it must be at least 1 and representable.
bool Model_ParametersOk(const dcovector& p, string& why) {
  const double pern = p(26);
  if (!(pern >= 1.0 && pern < 4294967296.0)) {
    char msg[160];
    std::snprintf(msg, sizeof msg,
                  "entry 26 (PerN) is %.17g: the section period must be a number from 1 to 4294967295",
                  pern);
    why = msg;
    return false;
  }
  return true;
}

// A map iteration also ends when the main body has pitched over (q0 > pi).
bool Model_MapStop() { return Variables(0) > M_PI; }
