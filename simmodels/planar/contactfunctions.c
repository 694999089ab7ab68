#include "macro_defs_eom.h"
#include "function_launchcontrol.c"//sourcefile

#include "function_nmdamp.c"//sourcefile

#include "function_rcontact_frictionforce.c"//sourcefile

#include "function_coulomb_footforce.c"//sourcefile

#include "macro_undefs_eom.h"
