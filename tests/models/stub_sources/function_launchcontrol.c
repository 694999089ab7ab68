// Test stand-in: the hook adds nothing, so RHS keeps the derived force.
inline void launchcontrol(const dcovector&){}
