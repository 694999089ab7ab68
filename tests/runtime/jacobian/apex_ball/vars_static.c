/*
 * MapDim omits q1_t, zero at the apex; ParamDim counts grav, erest, xmax.
 */
#include "macro_defs_normal.h"
static const uint NumStates=2;
static const uint DOF=2;
static const double IntTimeStepMax=0.005;
static const uint MapDim=3;
static const uint ParamDim=3;
#include "macro_undefs_normal.h"
