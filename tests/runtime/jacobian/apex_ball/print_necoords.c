/*
 * Writes horizontal, then vertical position, with a separator after the last too.
 */
#include "macro_defs_normal.h"
outstream<<q0<<sep;
outstream<<q1<<sep;
#include "macro_undefs_normal.h"
