// Running means of the launch force and torque: one sample per step counter
// value, rings of fixed capacity with a running sum, members so that every
// copy of the simulator carries its own.
template <unsigned Capacity>
struct MeanRing {
  double data[Capacity]={};
  double tot=0.0;
  unsigned idx=0;
  unsigned n=0;
  unsigned lastcount=0;
};
MeanRing<50000> fLbodyRing;
MeanRing<1000> tauLbodyRing;
inline double fLbody_mavg(){
static const unsigned npts=50000;
double* const data=fLbodyRing.data;
double& tot=fLbodyRing.tot;
unsigned& idx=fLbodyRing.idx;
unsigned& n=fLbodyRing.n;
unsigned& lastcount=fLbodyRing.lastcount;
if(!(CtrlFlag>0)) return 0.0;
if(Counter==lastcount) return tot/n;
lastcount=Counter;
if(n==npts) tot-=data[idx];
else n+=1;
const double sample=launch_fbody(Variables,Time,true);
data[idx]=sample;
tot+=sample;
idx=(idx+1)%npts;
return tot/n;
}//fLbody_mavg

inline double tauLbody_mavg(){
static const unsigned npts=1000;
double* const data=tauLbodyRing.data;
double& tot=tauLbodyRing.tot;
unsigned& idx=tauLbodyRing.idx;
unsigned& n=tauLbodyRing.n;
unsigned& lastcount=tauLbodyRing.lastcount;
if(!(CtrlFlag>0)) return 0.0;
if(Counter==lastcount) return tot/n;
lastcount=Counter;
if(n==npts) tot-=data[idx];
else n+=1;
const double sample=launch_taubody(Variables);
data[idx]=sample;
tot+=sample;
idx=(idx+1)%npts;
return tot/n;
}//tauLbody_mavg
