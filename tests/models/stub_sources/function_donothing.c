// Test stand-in.
inline void donothing(){}
