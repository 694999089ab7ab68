/* Writes the bounce guard's value, the height q1, then a separator. */
outstream<<guard_z()<<sep;
