/*
 * Prints x, y, z and three angles for each body, with zeros out of plane.
 */
#include "macro_defs_normal.h"
outstream<<q1<<sep;
outstream<<0.0<<sep;
outstream<<q2<<sep;
outstream<<0.0<<sep;
outstream<<q0<<sep;
outstream<<0.0<<sep;
outstream<<q4<<sep;
outstream<<0.0<<sep;
outstream<<q5<<sep;
outstream<<0.0<<sep;
outstream<<q3<<sep;
outstream<<0.0<<sep;
#include "macro_undefs_normal.h"
