// Test stand-in: the hook adds nothing.
inline void add_isf(const dcovector&, dgematrix&){}
