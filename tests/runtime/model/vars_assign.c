/*
 * Fills the per-state tables; the push_back order must follow the StateList values.
 */
#include "macro_defs_normal.h"
StatePosDOCs[0]=1;
StateVelDOCs[0]=1;
StateNames.push_back(string("stance"));
StatePosDOCs[1]=0;
StateVelDOCs[1]=0;
StateNames.push_back(string("flight"));
StatePosDOCs[2]=1;
StateVelDOCs[2]=1;
StateNames.push_back(string("ring"));
StatePosDOCs[3]=1;
/* Stick also holds q0_t at zero, which has no position constraint. */
StateVelDOCs[3]=2;
StateNames.push_back(string("stick"));
State_Init=stance;
#include "macro_undefs_normal.h"
