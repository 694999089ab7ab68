// Modal damping of the leaf spring: only the stiffer of its two vibration
// modes is damped, with coefficient SD, in mass-normalised spring coordinates.
// All matrices are 2 x 2 or 2 x 6, so they live on the stack: the hook runs at
// every evaluation of the equations of motion and must not allocate.

// Symmetric 2 x 2 eigen-decomposition [[a,b],[b,c]]: w[0] <= w[1], columns of v.
static inline void nmdamp_syev2(double a, double b, double c, double w[2], double v[2][2]){
const double mean=0.5*(a+c);
const double rad=std::hypot(0.5*(a-c),b);
w[0]=mean-rad;
w[1]=mean+rad;
// eigenvector of w[1] from the better conditioned of the two row equations
double x1=b, y1=w[1]-a;
double x2=w[1]-c, y2=b;
double vx, vy;
if(x1*x1+y1*y1>=x2*x2+y2*y2){ vx=x1; vy=y1; } else { vx=x2; vy=y2; }
const double nrm=std::hypot(vx,vy);
if(nrm>0){ vx/=nrm; vy/=nrm; } else { vx=1.0; vy=0.0; }
v[0][1]=vx; v[1][1]=vy;
v[0][0]=-vy; v[1][0]=vx;
}

static inline void nmdamp_inv2(const double m[2][2], double r[2][2]){
const double det=m[0][0]*m[1][1]-m[0][1]*m[1][0];
r[0][0]=m[1][1]/det; r[0][1]=-m[0][1]/det;
r[1][0]=-m[1][0]/det; r[1][1]=m[0][0]/det;
}

static inline void nmdamp_mul2(const double a[2][2], const double b[2][2], double r[2][2]){
for(int j=0;j<2;++j) for(int k=0;k<2;++k) r[j][k]=a[j][0]*b[0][k]+a[j][1]*b[1][k];
}

// The damping force -J^T Cx J q_t, DOF entries, into out.
inline void nmdamp_force(const dcovector& InVec, double out[6]){
HybTemp0=sin(q0);
HybTemp1=cos(q0);
HybTemp2=sin(q3);
HybTemp3=cos(q3);
HybTemp4=q4+r1x*HybTemp3+r1z*HybTemp2;
HybTemp5=q5-r1x*HybTemp2+r1z*HybTemp3;
// J: Jacobian of the spring coordinates (X0, X1)
const double J[2][6]={
  {HybTemp1*(q1-HybTemp4)-HybTemp0*(q2-HybTemp5), HybTemp0, HybTemp1,
   r1x*cos(q0-q3)-r1z*sin(q0-q3), -HybTemp0, -HybTemp1},
  {1.0, 0.0, 0.0, -1.0, 0.0, 0.0}};
// JJt and J M J^T with M the mass block of the assembled system
double JJt[2][2], JMJt[2][2];
for(int j=0;j<2;++j) for(int k=0;k<2;++k){
  double s=0.0, sm=0.0;
  for(int a=0;a<6;++a){
    s+=J[j][a]*J[k][a];
    double mj=0.0;
    for(int b=0;b<6;++b) mj+=MAT(a,b)*J[k][b];
    sm+=J[j][a]*mj;
  }
  JJt[j][k]=s; JMJt[j][k]=sm;
}
double A[2][2], tmp[2][2], Mx[2][2];
nmdamp_inv2(JJt,A);
nmdamp_mul2(A,JMJt,tmp);
nmdamp_mul2(tmp,A,Mx);
// S = Mx^(1/2) through the eigen-decomposition of Mx (lower triangle read)
double w[2], V[2][2];
nmdamp_syev2(Mx[0][0],Mx[1][0],Mx[1][1],w,V);
double S[2][2];
const double sw0=std::sqrt(w[0]), sw1=std::sqrt(w[1]);
for(int j=0;j<2;++j) for(int k=0;k<2;++k) S[j][k]=V[j][0]*sw0*V[k][0]+V[j][1]*sw1*V[k][1];
double Si[2][2];
nmdamp_inv2(S,Si);
const double K[2][2]={
  {12.0*EI/(LSpring*LSpring*LSpring), -6.0*ODMult*EI/(LSpring*LSpring)},
  {-6.0*ODMult*EI/(LSpring*LSpring), 4.0*EI/LSpring}};
double Kt[2][2];
nmdamp_mul2(Si,K,tmp);
nmdamp_mul2(tmp,Si,Kt);
double lam[2], U[2][2];
nmdamp_syev2(Kt[0][0],Kt[1][0],Kt[1][1],lam,U);
// Cm = U diag(0, SD) U^T, Cx = S Cm S
double Cm[2][2], Cx[2][2];
for(int j=0;j<2;++j) for(int k=0;k<2;++k) Cm[j][k]=SD*U[j][1]*U[k][1];
nmdamp_mul2(S,Cm,tmp);
nmdamp_mul2(tmp,S,Cx);
const double qt[6]={q0_t,q1_t,q2_t,q3_t,q4_t,q5_t};
double Xt[2]={0.0,0.0};
for(int j=0;j<2;++j) for(int a=0;a<6;++a) Xt[j]+=J[j][a]*qt[a];
const double y0=Cx[0][0]*Xt[0]+Cx[0][1]*Xt[1];
const double y1=Cx[1][0]*Xt[0]+Cx[1][1]*Xt[1];
for(int a=0;a<6;++a) out[a]=-(J[0][a]*y0+J[1][a]*y1);
}//nmdamp_force

inline dcovector nmdamp(const dcovector& InVec){
double f[6];
nmdamp_force(InVec,f);
dcovector result(DOF);
for(unsigned a=0;a<DOF;++a) result(a)=f[a];
return result;
}//nmdamp

inline void add_nmdamp(const dcovector& InVec){
if(!(SD>0)) return;
double f[6];
nmdamp_force(InVec,f);
for(int a=0;a<6;++a) RHS(a)+=f[a];
}//add_nmdamp
