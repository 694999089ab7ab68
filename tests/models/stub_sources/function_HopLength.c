// Test stand-in.
inline double HopLength(){ return 0.0; }
