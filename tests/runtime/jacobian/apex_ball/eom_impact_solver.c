#include "macro_defs_normal.h"
// the bounce: the vertical speed reversed and scaled by the restitution
switch(impacttype){
case rise:
q1_t=-erest*q1_t;
break;
case fall:
break;
}
#include "macro_undefs_normal.h"
