// Modal damping of the leaf spring. With J = lsjac(InVec) the Jacobian of the spring's
// deflections X and M the mass block of the assembled system MAT:
//   Mx = (J M^-1 J^T)^-1           mass matrix seen by the deflections
//   S = Mx^(1/2), Kt = S^-1 K S^-1  mass-normalised stiffness, K = Kx()
//   Kt = U diag(w) U^T, w ascending: the two modes of the spring
//   Cx = S (SD u1 u1^T) S          damping SD on the second (stiffer) mode only
// and the generalised damping force is -J^T Cx J q_t, DOF entries.
inline dcovector nmdamp(const dcovector& InVec){
const dgematrix J=lsjac(InVec);
dgematrix M(DOF,DOF);
for(uint r=0;r<DOF;++r) for(uint s=0;s<DOF;++s) M(r,s)=MAT(r,s);
dgematrix MinvJt=t(J);
M.dgesv(MinvJt);
const dgematrix Mx=i(J*MinvJt);
const dgematrix S=Mx.sqrt();
const dgematrix Sinv=i(S);
dgematrix Kt=Sinv*Kx()*Sinv;
dcovector w;
dgematrix U;
Kt.dsyev(w,U);
dgematrix Cm(2,2);
for(int r=0;r<2;++r) for(int s=0;s<2;++s) Cm(r,s)=SD*U(r,1)*U(s,1);
const dgematrix C=t(J)*(S*Cm*S)*J;
return -(C*Velocities(InVec));
}//nmdamp
