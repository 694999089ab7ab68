// Damping hook of the equations of motion: adds the modal damping force when SD > 0.
inline void add_nmdamp(const dcovector& InVec){
if(!(SD>0)) return;
const dcovector force=nmdamp(InVec);
for(uint k=0;k<DOF;++k) RHS(k)+=force(k);
}//add_nmdamp
