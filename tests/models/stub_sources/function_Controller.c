// Test stand-in: no control.
inline bool Controller(){ return true; }
