// Running means of the launch force and torque: one sample per step counter
// value, rings of fixed capacity with a running sum.
inline double fLbody_mavg(){
static const unsigned npts=50000;
static double data[npts];
static double tot=0.0;
static unsigned idx=0;
static unsigned n=0;
static unsigned lastcount=0;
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
static double data[npts];
static double tot=0.0;
static unsigned idx=0;
static unsigned n=0;
static unsigned lastcount=0;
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
