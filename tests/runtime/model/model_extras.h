// Model hooks of the test ball (see runtime/core/Hybrid.h).
// No HYBRID_MODEL_SETS_ACCDOCS / HYBRID_MODEL_SETS_COORDRATES: the runtime
// takes the multiplier counts from StateVelDOCs and the rates from the speeds.

// PerN (entry 7) divides the impact counter in Map_Function.
inline bool Model_ParametersOk(const dcovector& p, string& why) {
  if (p(7) >= 1.0 && p(7) < 4294967296.0) return true;
  std::ostringstream msg;
  msg << "entry 7 (PerN) is " << p(7) << "; it must be at least 1";
  why = msg.str();
  return false;
}

// The ball has left the table.
inline bool Model_MapStop() { return Variables(0) > Parameters(8); }
