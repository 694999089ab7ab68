/*
 * Numbers the two flight phases from 0, since they index per-state arrays.
 */
#include "macro_defs_normal.h"
enum StateList{
fall=0,
rise=1
};
vector<string> StateNames;
#include "macro_undefs_normal.h"
