// Test stand-in: no sliding force.
inline double rcontact_isf(const dcovector&, const dgematrix&){ return 0.0; }
inline dgematrix rcontact_frictionforce(const dcovector&, const dgematrix&){ return dgematrix(6, 1); }
