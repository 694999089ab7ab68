/*
 * Declares the contact states, whose values index the per-state tables and StateNames.
 */
#include "macro_defs_normal.h"
enum StateList{
stance=0,
flight=1,
ring=2,
stick=3
};
vector<string> StateNames;
#include "macro_undefs_normal.h"
