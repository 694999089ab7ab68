// Placeholder that the controller of an earlier version called at each impact.
inline void donothing(){
}//donothing
