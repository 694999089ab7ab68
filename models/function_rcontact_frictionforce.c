// Sliding force: the horizontal force at the foot contact point that makes the contact
// point's vertical acceleration zero, ISF = ISFNumer / ISFDenom, with
//   ISFNumer = -(vertical foot acceleration without sliding force)
//   ISFDenom = vertical foot acceleration per unit horizontal foot force
//            = nhat . (Jfoot a), a the accelerations of SysMat [a; -l] = [Ffoot; 0]
// (Jfoot = rcontact_jac, Ffoot = rcontact_force, nhat = rcontact_nhat).

// Sets ISFFlag, ISFNumer, ISFDenom and ISF and returns ISF. The accelerations without
// sliding force come from an evaluation of the equations at InVec with ISFFlag = 0; it
// runs inside the evaluation that calls the hook, so MAT and RHS of that evaluation are
// kept and restored. SysMat is read before (it may be MATTemp, which the evaluation reuses).
inline double rcontact_isf(const dcovector& InVec, const dgematrix& SysMat){
static dgematrix savedMAT;
static dcovector savedRHS;
static dgematrix lu;
const long n=SysMat.n;
// vertical foot acceleration per unit horizontal foot force
const dgematrix F=rcontact_force(InVec);
dcovector a(n);
a.zero(); // the constraint rows of the right-hand side stay zero
for(uint k=0;k<DOF;++k) a(k)=F(k,0);
lu=SysMat;
lu.dgesv(a);
const dgematrix Jf=rcontact_jac(InVec);
const dgematrix nz=rcontact_nhat(InVec);
double denom=0.0;
for(int r=0;r<3;++r){
  double acc=0.0;
  for(uint k=0;k<DOF;++k) acc+=Jf(r,k)*a(k);
  denom+=nz(r,0)*acc;
}
// accelerations without the sliding force
savedMAT=MAT;
savedRHS=RHS;
dcovector x(InVec);
dcovector out(2*DOF);
ISFFlag=0.0;
(*this)(x,out);
const dcovector acc=LHS_EOM;
MAT=savedMAT;
RHS=savedRHS;
ISFNumer=-rcontact_numer(x,acc);
ISFFlag=1.0;
ISFDenom=denom;
ISF=ISFNumer/ISFDenom;
return ISF;
}//rcontact_isf

// Generalised friction force: rcontact_force times the sliding force, 6 x 1.
inline dgematrix rcontact_frictionforce(const dcovector& InVec, const dgematrix& SysMat){
const double force=rcontact_isf(InVec,SysMat);
return rcontact_force(InVec)*force;
}//rcontact_frictionforce
