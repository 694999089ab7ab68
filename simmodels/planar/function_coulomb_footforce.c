// Coulomb friction at the foot in cslide: the footz multiplier (column 7 of
// the system) acts along the foot's horizontal direction, scaled by FootMu.
inline void add_coulomb_footforce(const dcovector& InVec){
if(State!=cslide) return;
HybTemp0=sin(q3);
HybTemp1=cos(q3);
HybTemp2=l1-rfoot-r1z;
HybTemp3=-(rfoot+r1x*HybTemp0+HybTemp2*HybTemp1);
// FootMu times the row (0, 0, 0, dFOOTx/dq3, 1, 0), every entry multiplied,
// so that a FootMu that is not finite spoils the whole column.
MAT(0,7)=FootMu*0.0;
MAT(1,7)=FootMu*0.0;
MAT(2,7)=FootMu*0.0;
MAT(3,7)=FootMu*HybTemp3;
MAT(4,7)=FootMu;
MAT(5,7)=FootMu*0.0;
}//add_coulomb_footforce
