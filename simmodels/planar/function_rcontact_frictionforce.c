// Sliding force in state sliding: a horizontal force at the foot contact point
// of exactly the size that makes the contact point's vertical acceleration zero,
// ISF = ISFNumer / ISFDenom.

// Vertical acceleration of the foot contact point per unit horizontal force
// at it, in the constrained system SysMat: e_z . (Jfoot SysMat^-1 f).
dgematrix rcontact_lu, rcontact_inv;  // work matrices of rcontact_denom, kept between calls
inline double rcontact_denom(const dcovector& InVec, const dgematrix& SysMat){
dgematrix& lu=rcontact_lu;
dgematrix& inv=rcontact_inv;
const long n=SysMat.n;
if(inv.m!=n || inv.n!=n) inv.resize(n,n);
lu=SysMat;
inv.identity();
lu.dgesv(inv);
HybTemp0=sin(q3);
HybTemp1=cos(q3);
HybTemp2=l1-rfoot-r1z;
// z row of the foot Jacobian and the horizontal-force vector, entries 3 and 5 / 3 and 4
HybTemp3=HybTemp2*HybTemp0-r1x*HybTemp1;
HybTemp4=-rfoot-HybTemp2*HybTemp1-r1x*HybTemp0;
return(HybTemp3*(inv(3,3)*HybTemp4+inv(3,4))+inv(5,3)*HybTemp4+inv(5,4));
}//rcontact_denom

// Sets ISFFlag, ISF, ISFNumer and ISFDenom as the sliding force requires and
// returns ISF. The nested evaluation at Variables leaves the MAT and RHS of
// the evaluation in progress as they were.
inline double rcontact_isf(const dcovector& InVec, const dgematrix& SysMat){
double savedmat[81];
double savedrhs[9];
// SysMat is MATTemp when called from the hook, which the nested evaluation reuses
const double denom=rcontact_denom(InVec,SysMat);
const long n=MAT.n;
std::copy(MAT.data(),MAT.data()+n*n,savedmat);
std::copy(RHS.data(),RHS.data()+n,savedrhs);
ISFFlag=0.0;
(*this)(Variables, Time, VariablesTemp);
std::copy(savedmat,savedmat+n*n,MAT.data());
std::copy(savedrhs,savedrhs+n,RHS.data());
// minus the vertical foot acceleration without the sliding force
ISFNumer=-(q5_tt+((l1-rfoot-r1z)*sin(q3)-r1x*cos(q3))*q3_tt+((l1-rfoot-r1z)*cos(q3)+r1x*sin(q3))*q3_t*q3_t);
ISFFlag=1.0;
ISFDenom=denom;
ISF=ISFNumer/ISFDenom;
return ISF;
}//rcontact_isf

// Generalised force of a unit horizontal force at the foot contact point
// (the footx Jacobian row).
inline void rcontact_footx_row(const dcovector& InVec, double f[6]){
f[0]=0.0; f[1]=0.0; f[2]=0.0;
f[3]=-rfoot-(l1-rfoot-r1z)*cos(q3)-r1x*sin(q3);
f[4]=1.0; f[5]=0.0;
}//rcontact_footx_row

inline dgematrix rcontact_frictionforce(const dcovector& InVec, const dgematrix& SysMat){
const double force=rcontact_isf(InVec,SysMat);
double f[6];
rcontact_footx_row(InVec,f);
dgematrix result(6,1);
for(int i=0;i<6;++i) result(i,0)=force*f[i];
return(result);
}//rcontact_frictionforce

// All six entries are added, so that a force that is not finite reaches every
// coordinate, as the full generalised force does.
inline void add_isf(const dcovector& InVec, const dgematrix& SysMat){
if(State==sliding && ISFFlag==1.0){
  const double force=rcontact_isf(InVec,SysMat);
  double f[6];
  rcontact_footx_row(InVec,f);
  for(int i=0;i<6;++i) RHS(i)+=force*f[i];
}
else{
  ISF=0.0;
}
}//add_isf
