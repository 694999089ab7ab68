// Test stand-in: the hook adds nothing.
inline void add_nmdamp(const dcovector&){}
