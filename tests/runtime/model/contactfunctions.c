/*
 * Copies the second DOF entries of a state vector, its velocities.
 */
#include "macro_defs_eom.h"
inline dcovector Velocities(const dcovector& InVec){
     dcovector result(DOF);
     for(uint i=0; i<DOF; ++i){ result(i)=InVec(DOF+i); }
     return result;
     }//Velocities

#include "macro_undefs_eom.h"
