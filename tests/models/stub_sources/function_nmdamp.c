// Test stand-in.
inline dcovector nmdamp(const dcovector&){ return dcovector(6); }
