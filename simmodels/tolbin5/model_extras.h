// Hooks of tolbin5's model for a simulator built from tolbin5's generated fragments. tolbin5
// declares its 25 parameters in the places of tolbin3's (PerN at entry 22), registers the
// same section test and its texts name the same unqualified cout and endl, so tolbin3's hooks
// serve unchanged.
#include "../tolbin3/model_extras.h"
