#include "macro_defs_normal.h"
inline double guard_z(){
return(q1);
}//guard_z

inline double guard_z_t(){
return(q1_t);
}//guard_z_t

// the apex: the vertical speed passes zero from above
inline double guard_apex(){
return(q1_t);
}//guard_apex

inline double guard_apex_t(){
(*this)(Variables, VariablesTemp);
return(q1_tt);
}//guard_apex_t

// the section: the apex reached, the ball falling again
inline bool Map_Function(){
return(State==fall && StateAtEvents==rise);
}//Map_Function

inline bool Controller(){
return(true);
}//Controller

inline void EventsDo(){
switch(State){
case fall:
if(guard_z()<0 && guard_z_t()<0){
FindRoot(&Hybrid::guard_z,&Hybrid::guard_z_t);
DoImpact(rise);
}
break;
case rise:
if(guard_apex()<0){
FindRoot(&Hybrid::guard_apex,&Hybrid::guard_apex_t);
ChangeState(fall);
}
break;
}
}//EventsDo

inline bool EventsCheck(){
switch(State){
case fall:
return(guard_z()<0 && guard_z_t()<0);
case rise:
return(guard_apex()<0);
}
return(false);
}//EventsCheck
#include "macro_undefs_normal.h"
