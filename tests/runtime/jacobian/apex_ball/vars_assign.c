/*
 * Pushes names in StateList order, so a state's value indexes its name.
 */
#include "macro_defs_normal.h"
StatePosDOCs[0]=0;
StateVelDOCs[0]=0;
StateNames.push_back(string("fall"));
StatePosDOCs[1]=0;
StateVelDOCs[1]=0;
StateNames.push_back(string("rise"));
State_Init=fall;
#include "macro_undefs_normal.h"
