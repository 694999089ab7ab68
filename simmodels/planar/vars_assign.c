/*
 * Sets the constraint counts of each state. Names are pushed in StateList order, so an enum value
 * also indexes its name.
 */
#include "macro_defs_normal.h"
StatePosDOCs[0]=2;
StateVelDOCs[0]=3;
StateAccDOCs[0]=3;
StateNames.push_back(string("stance"));
StatePosDOCs[1]=1;
StateVelDOCs[1]=1;
StateAccDOCs[1]=1;
StateNames.push_back(string("freefall"));
StatePosDOCs[2]=1;
StateVelDOCs[2]=1;
StateAccDOCs[2]=1;
StateNames.push_back(string("sliding"));
StatePosDOCs[3]=2;
StateVelDOCs[3]=2;
StateAccDOCs[3]=2;
StateNames.push_back(string("cslide"));
State_Init=stance;
#include "macro_undefs_normal.h"
