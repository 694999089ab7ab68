/*
 * Numbers the states; these values index the count arrays and StateNames.
 */
#include "macro_defs_normal.h"
enum StateList{
stance=0,
freefall=1,
sliding=2,
cslide=3
};
vector<string> StateNames;
#include "macro_undefs_normal.h"
