// Model hooks of the apex ball (see runtime/core/Hybrid.h).

inline bool Model_ParametersOk(const dcovector&, string&) { return true; }

// The ball has left the table.
inline bool Model_MapStop() { return Variables(0) > Parameters(2); }
