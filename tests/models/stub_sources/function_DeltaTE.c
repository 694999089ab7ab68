// Test stand-in.
inline double DeltaTE(){ return 0.0; }
