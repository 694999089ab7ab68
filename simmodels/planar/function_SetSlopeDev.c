// Slope deviation: gamma = recorded slope + an entry of a measured terrain
// profile, chosen by map count (bymap) or by the distance travelled.
// The slope and position recorded at the first map iterations, per simulator.
struct SlopeDevState {
  double gamma_0=0.0;
  double x_0=0.0;
} SlopeDevCarry;
inline void SetSlopeDev(bool bymap){
double& gamma_0=SlopeDevCarry.gamma_0;
double& x_0=SlopeDevCarry.x_0;
static const int dim=93;
static const double xmax=23.0;
static const double slparr[dim]={
  4.3515e-03, 4.4714e-03, 4.5914e-03, 1.6198e-03,-1.3518e-03,-1.6867e-03,-2.0216e-03,-1.8001e-03,-1.5787e-03,-4.9004e-04,
  5.9858e-04, 6.9998e-04, 8.0138e-04, 1.6443e-03, 2.4873e-03, 2.6808e-03, 2.8744e-03, 2.1606e-03, 1.4468e-03, 9.2703e-05,
 -1.2614e-03, 1.2666e-03, 3.7947e-03, 3.7718e-03, 3.7489e-03, 3.6442e-03, 3.5395e-03, 1.7839e-03, 2.8357e-05,-1.9474e-04,
 -4.1785e-04, 3.2882e-05, 4.8361e-04, 1.9032e-03, 3.3227e-03, 3.0287e-03, 2.7346e-03, 3.7766e-03, 4.8185e-03, 2.3336e-03,
 -1.5135e-04,-2.1483e-04,-2.7831e-04, 1.6482e-03, 3.5747e-03, 1.4172e-03,-7.4040e-04,-2.4494e-05, 6.9141e-04,-2.7413e-04,
 -1.2397e-03, 3.2186e-04, 1.8834e-03, 1.9381e-03, 1.9928e-03, 2.7992e-03, 3.6057e-03, 2.5876e-03, 1.5694e-03, 1.2887e-03,
  1.0079e-03, 1.4227e-04,-7.2339e-04, 3.6104e-04, 1.4455e-03, 6.6343e-04,-1.1859e-04,-4.4765e-04,-7.7671e-04,-8.7045e-04,
 -9.6420e-04,-1.9672e-03,-2.9702e-03,-2.4348e-03,-1.8995e-03,-1.7438e-03,-1.5880e-03,-4.0845e-03,-6.5811e-03,-5.3311e-03,
 -4.0810e-03,-4.2405e-03,-4.4000e-03,-5.3337e-03,-6.2674e-03,-5.9983e-03,-5.7291e-03,-4.6280e-03,-3.5270e-03,-3.3619e-03,
 -3.1968e-03,-3.3687e-03,-3.5405e-03};
if(MapCounter==0 || MapCounter==1){
  gamma_0=gamma;
  x_0=q1;
  return;
}
if(bymap){
  // Map iterations past the table's end keep its last entry.
  if((double)MapCounter==std::trunc(SlopeFlag)){
    const unsigned k=(MapCounter<(unsigned)dim)?MapCounter:(unsigned)(dim-1);
    gamma=gamma_0+slparr[k];
  }
  else{
    gamma=gamma_0;
  }
}
else{
  const double travel=q1-x_0;
  if(travel>0){
    // The profile repeats every xmax of travel; fmod keeps huge distances defined.
    const int k=(int)std::fmod(std::floor(dim*travel/xmax),(double)dim);
    gamma=gamma_0+slparr[k];
  }
  else{
    gamma=gamma_0;
  }
}
}//SetSlopeDev
