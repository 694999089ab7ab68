// Slope deviation: gamma = the slope at the first impact plus an entry of a table of
// deviations (radians), chosen in proportion to the distance travelled along x since
// then; the table spans xspan, and outside it (no forward travel yet, or beyond its end)
// the remembered slope is restored.
inline void SetSlopeDev(){
static bool recorded=false;
static double gamma_0=0.0;
static double x_0=0.0;
static const int dim=24;
static const double xspan=12.0;
static const double slopedev[dim]={
  1.1053e-03, 1.2276e-03, 1.0327e-03, 1.0093e-03, 1.4928e-03, 2.4467e-03,
  3.4673e-03, 4.0098e-03, 3.7033e-03, 2.5724e-03, 1.0327e-03,-3.3552e-04,
 -1.1053e-03,-1.2276e-03,-1.0327e-03,-1.0093e-03,-1.4928e-03,-2.4467e-03,
 -3.4673e-03,-4.0098e-03,-3.7033e-03,-2.5724e-03,-1.0327e-03, 3.3552e-04};
// the first call also records, so that a deviation switched on later still starts
// from the slope in force then
if(ImpactCounter<=1 || !recorded){
  gamma_0=gamma;
  x_0=q1;
  recorded=true;
  return;
}
const double travel=q1-x_0;
if(travel>0.0 && travel<xspan){
  const int k=(int)(dim*travel/xspan);
  gamma=gamma_0+slopedev[k<dim?k:dim-1];
}
else{
  gamma=gamma_0;
}
}//SetSlopeDev
