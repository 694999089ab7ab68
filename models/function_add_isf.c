// Sliding hook of the equations of motion: in the state sliding with ISFFlag = 1 it adds the
// friction force of the sliding foot; otherwise it clears ISF.
inline void add_isf(const dcovector& InVec, const dgematrix& SysMat){
if(State==sliding && ISFFlag==1.0){
  const dgematrix force=rcontact_frictionforce(InVec,SysMat);
  for(uint k=0;k<DOF;++k) RHS(k)+=force(k,0);
}
else{
  ISF=0.0;
}
}//add_isf
