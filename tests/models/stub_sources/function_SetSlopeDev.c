// Test stand-in: the slope stays as declared.
inline void SetSlopeDev(bool){}
