/* Appends contact and energy values to a row, each followed by sep. */
outstream<<guard_z()<<sep;
outstream<<cst_force_z()<<sep;
outstream<<KE()<<sep;
outstream<<PE()<<sep;
outstream<<TE()<<sep;
