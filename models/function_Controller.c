// Discrete controller of tolbin9, run once per step after the event handling.
// At an impact: one controlled hop less (CtrlFlag counts the impacts during which the
// launch control still acts), the slope deviation when SlopeFlag is set, and ISFNumer
// cleared; between impacts ISFNumer keeps the largest foot height since the last impact.
inline bool Controller(){
if(Impact){
  if(CtrlFlag>0) CtrlFlag-=1.0;
  if(SlopeFlag!=0) SetSlopeDev();
  ISFNumer=0;
}
else{
  const double height=guard_footz();
  if(height>ISFNumer) ISFNumer=height;
}
return true;
}//Controller
