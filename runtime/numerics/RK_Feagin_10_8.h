// Explicit Runge-Kutta integrator of order 10 with an embedded order-8 error
// estimate, 17 stages, with the coefficients of T. Feagin, "A tenth-order
// Runge-Kutta method with error estimate", Proc. IAENG Conf. on Scientific
// Computing (2007), table RK10(8).
//
// Works on plain arrays of Dim doubles, Dim given at construction, and
// integrates one interval per call, adaptively or with a fixed step length,
// optionally stopping after the first accepted step at which the system's
// event test holds.  The work arrays are allocated once, at construction:
// a call allocates nothing.
//
// A System offers
//   void operator()(double* x, double t, double* dxdt);  // x' at (x, t)
//   bool EventsCheck();                                   // event test
// EventsCheck is called only when Integrate runs with events set, after the
// state reached has been copied into out; it reads the system's own state,
// which is that array in the simulator.

#ifndef TREVOLT_RUNTIME_NUMERICS_RK_FEAGIN_10_8_H
#define TREVOLT_RUNTIME_NUMERICS_RK_FEAGIN_10_8_H

#include <cmath>
#include <iostream>
#include <limits>
#include <vector>

class RK_Feagin_10_8 {
 public:
  int Dim;  // length of every state array
  // Work arrays, Dim values each.
  std::vector<double> y;     // working state
  std::vector<double> yerr;  // error vector of the last attempt
  std::vector<double> y0;    // state at the start of the step
  // Stage derivatives ki, each evaluated at the stage state yi.
  std::vector<double> k0;
  std::vector<double> y1, k1;
  std::vector<double> y2, k2;
  std::vector<double> y3, k3;
  std::vector<double> y4, k4;
  std::vector<double> y5, k5;
  std::vector<double> y6, k6;
  std::vector<double> y7, k7;
  std::vector<double> y8, k8;
  std::vector<double> y9, k9;
  std::vector<double> y10, k10;
  std::vector<double> y11, k11;
  std::vector<double> y12, k12;
  std::vector<double> y13, k13;
  std::vector<double> y14, k14;
  std::vector<double> y15, k15;
  std::vector<double> y16, k16;
  double Order;             // order of the method (10)
  double Order_Embedded;    // order of the embedded estimate (8)
  double Epsilon;           // stands in for an error norm of exactly zero
  double TimeStep;          // length of the next trial step; carried from call to call
  double LastStep;          // length of the last accepted step
  double InitTimeStep;      // initial step length; nothing reads it
  double TimeStep_Min;      // shorter steps are accepted whatever their error
  double TimeStep_Max;      // largest step length
  double ScalingDownMax;    // smallest factor of one step-length change
  double ScalingUpMax;      // largest factor of one step-length change
  double HRemainderFactor;  // a rest of up to this many step lengths is one step
  double IntegrationError;  // error estimate of the last call, sum of (h / T) errnorm
  double Error_Requested;   // requested error per unit of step length
  double AcceptRatio;       // largest error ratio of an accepted step
  double ErrorSafety;       // factor on the requested error in the scaling rule
  double ErrorExponent;     // numerator of the scaling exponent
  int StepCounter;          // accepted steps of the last call
  int FailCounter;          // rejected step attempts of the last call
  int SingCounter;          // step lengths raised to TimeStep_Min in the last call
  int MaxFails;             // consecutive rejections after which a call gives up
  bool FixedTimeStep;       // no step-length adaptation; a rejected attempt ends the call
  bool EventFlag;           // the last call ended because the event test held

  // dim (> 0) is the length of every state array.  Prints its two settings
  // lines on standard output.
  RK_Feagin_10_8(int dim, bool fixed_time_step, double error_requested);

  // Integrates the state in (Dim values) from t0 over the signed interval
  // TInt and writes the state reached into out, which may be the same array.
  // Returns the signed time advanced: TInt, or less in magnitude after an
  // event stop, a rejected fixed step or MaxFails consecutive rejections.
  template <class System>
  double Integrate(System& sys, double* in, double* out, double t0, const double& TInt,
                   bool events);

 private:
  // The entry state of a call, for the failure report: callers pass one
  // array as in and out, and the event test overwrites out.
  std::vector<double> varin_;
};

inline RK_Feagin_10_8::RK_Feagin_10_8(int dim, bool fixed_time_step, double error_requested)
    : Dim(dim),
      y(dim), yerr(dim), y0(dim), k0(dim),
      y1(dim), k1(dim), y2(dim), k2(dim), y3(dim), k3(dim), y4(dim), k4(dim),
      y5(dim), k5(dim), y6(dim), k6(dim), y7(dim), k7(dim), y8(dim), k8(dim),
      y9(dim), k9(dim), y10(dim), k10(dim), y11(dim), k11(dim), y12(dim), k12(dim),
      y13(dim), k13(dim), y14(dim), k14(dim), y15(dim), k15(dim), y16(dim), k16(dim),
      Order(10.0),
      Order_Embedded(8.0),
      Epsilon(0.0),
      TimeStep(0.005),
      LastStep(0.005),
      InitTimeStep(0.005),
      TimeStep_Min(1e-8),
      TimeStep_Max(0.3),
      ScalingDownMax(std::pow(10000.0, -1.0 / Order)),
      ScalingUpMax(std::pow(2.0, 1.0 / Order)),
      HRemainderFactor(1.0 / Order + 1.0),
      IntegrationError(0.0),
      Error_Requested(error_requested),
      AcceptRatio(1.0),
      ErrorSafety(0.1),
      ErrorExponent(0.99),
      StepCounter(0),
      FailCounter(0),
      SingCounter(0),
      MaxFails(20),
      FixedTimeStep(fixed_time_step),
      EventFlag(false),
      varin_(dim) {
  if (Error_Requested == 0.0)
    std::cout << "ERROR: good luck with trying Error_Requested=0" << std::endl;
  // The unit roundoff of double: volatile keeps the sum in double precision.
  volatile double g = 1.0;
  for (volatile double s = 1.0 + g; s != 1.0; s = 1.0 + g) g = g / 2.0;
  Epsilon = g;
  std::cout << "# Dim=" << Dim << " TimeStep=" << TimeStep
            << " Error_Requested=" << Error_Requested
            << " FixedTimeStep=" << (FixedTimeStep ? 1 : 0) << std::endl;
  std::cout << "# Epsilon=" << Epsilon << " TimeStep_Min=" << TimeStep_Min
            << " TimeStep_Max=" << TimeStep_Max << " ScalingDownMax=" << ScalingDownMax
            << " ScalingUpMax=" << ScalingUpMax << " HRemainderFactor=" << HRemainderFactor
            << std::endl;
}

template <class System>
double RK_Feagin_10_8::Integrate(System& sys, double* in, double* out, double t0,
                                 const double& TInt, bool events) {
  // Nodes a_i of stages 1 to 16 (stage 0 sits at the step's start).
  constexpr double a_1 = 0.100000000000000000000000000000000000000000000000000000000000;
  constexpr double a_2 = 0.539357840802981787532485197881302436857273449701009015505500;
  constexpr double a_3 = 0.809036761204472681298727796821953655285910174551513523258250;
  constexpr double a_4 = 0.309036761204472681298727796821953655285910174551513523258250;
  constexpr double a_5 = 0.981074190219795268254879548310562080489056746118724882027805;
  constexpr double a_6 = 0.833333333333333333333333333333333333333333333333333333333333;
  constexpr double a_7 = 0.354017365856802376329264185948796742115824053807373968324184;
  constexpr double a_8 = 0.882527661964732346425501486979669075182867844268052119663791;
  constexpr double a_9 = 0.642615758240322548157075497020439535959501736363212695909875;
  constexpr double a_10 = 0.357384241759677451842924502979560464040498263636787304090125;
  constexpr double a_11 = 0.117472338035267653574498513020330924817132155731947880336209;
  constexpr double a_12 = 0.833333333333333333333333333333333333333333333333333333333333;
  constexpr double a_13 = 0.309036761204472681298727796821953655285910174551513523258250;
  constexpr double a_14 = 0.539357840802981787532485197881302436857273449701009015505500;
  constexpr double a_15 = 0.100000000000000000000000000000000000000000000000000000000000;
  constexpr double a_16 = 1.00000000000000000000000000000000000000000000000000000000000;
  // Couplings b_i_j of stage i on k_j; only the non-zero ones exist.
  constexpr double b_1_0 = 0.100000000000000000000000000000000000000000000000000000000000;
  constexpr double b_2_0 = -0.915176561375291440520015019275342154318951387664369720564660;
  constexpr double b_2_1 = 1.45453440217827322805250021715664459117622483736537873607016;
  constexpr double b_3_0 = 0.202259190301118170324681949205488413821477543637878380814562;
  constexpr double b_3_2 = 0.606777570903354510974045847616465241464432630913635142443687;
  constexpr double b_4_0 = 0.184024714708643575149100693471120664216774047979591417844635;
  constexpr double b_4_2 = 0.197966831227192369068141770510388793370637287463360401555746;
  constexpr double b_4_3 = -0.0729547847313632629185146671595558023015011608914382961421311;
  constexpr double b_5_0 = 0.0879007340206681337319777094132125475918886824944548534041378;
  constexpr double b_5_3 = 0.410459702520260645318174895920453426088035325902848695210406;
  constexpr double b_5_4 = 0.482713753678866489204726942976896106809132737721421333413261;
  constexpr double b_6_0 = 0.0859700504902460302188480225945808401411132615636600222593880;
  constexpr double b_6_3 = 0.330885963040722183948884057658753173648240154838402033448632;
  constexpr double b_6_4 = 0.489662957309450192844507011135898201178015478433790097210790;
  constexpr double b_6_5 = -0.0731856375070850736789057580558988816340355615025188195854775;
  constexpr double b_7_0 = 0.120930449125333720660378854927668953958938996999703678812621;
  constexpr double b_7_4 = 0.260124675758295622809007617838335174368108756484693361887839;
  constexpr double b_7_5 = 0.0325402621549091330158899334391231259332716675992700000776101;
  constexpr double b_7_6 = -0.0595780211817361001560122202563305121444953672762930724538856;
  constexpr double b_8_0 = 0.110854379580391483508936171010218441909425780168656559807038;
  constexpr double b_8_5 = -0.0605761488255005587620924953655516875526344415354339234619466;
  constexpr double b_8_6 = 0.321763705601778390100898799049878904081404368603077129251110;
  constexpr double b_8_7 = 0.510485725608063031577759012285123416744672137031752354067590;
  constexpr double b_9_0 = 0.112054414752879004829715002761802363003717611158172229329393;
  constexpr double b_9_5 = -0.144942775902865915672349828340980777181668499748506838876185;
  constexpr double b_9_6 = -0.333269719096256706589705211415746871709467423992115497968724;
  constexpr double b_9_7 = 0.499269229556880061353316843969978567860276816592673201240332;
  constexpr double b_9_8 = 0.509504608929686104236098690045386253986643232352989602185060;
  constexpr double b_10_0 = 0.113976783964185986138004186736901163890724752541486831640341;
  constexpr double b_10_5 = -0.0768813364203356938586214289120895270821349023390922987406384;
  constexpr double b_10_6 = 0.239527360324390649107711455271882373019741311201004119339563;
  constexpr double b_10_7 = 0.397774662368094639047830462488952104564716416343454639902613;
  constexpr double b_10_8 = 0.0107558956873607455550609147441477450257136782823280838547024;
  constexpr double b_10_9 = -0.327769124164018874147061087350233395378262992392394071906457;
  constexpr double b_11_0 = 0.0798314528280196046351426864486400322758737630423413945356284;
  constexpr double b_11_5 = -0.0520329686800603076514949887612959068721311443881683526937298;
  constexpr double b_11_6 = -0.0576954146168548881732784355283433509066159287152968723021864;
  constexpr double b_11_7 = 0.194781915712104164976306262147382871156142921354409364738090;
  constexpr double b_11_8 = 0.145384923188325069727524825977071194859203467568236523866582;
  constexpr double b_11_9 = -0.0782942710351670777553986729725692447252077047239160551335016;
  constexpr double b_11_10 = -0.114503299361098912184303164290554670970133218405658122674674;
  constexpr double b_12_0 = 0.985115610164857280120041500306517278413646677314195559520529;
  constexpr double b_12_3 = 0.330885963040722183948884057658753173648240154838402033448632;
  constexpr double b_12_4 = 0.489662957309450192844507011135898201178015478433790097210790;
  constexpr double b_12_5 = -1.37896486574843567582112720930751902353904327148559471526397;
  constexpr double b_12_6 = -0.861164195027635666673916999665534573351026060987427093314412;
  constexpr double b_12_7 = 5.78428813637537220022999785486578436006872789689499172601856;
  constexpr double b_12_8 = 3.28807761985103566890460615937314805477268252903342356581925;
  constexpr double b_12_9 = -2.38633905093136384013422325215527866148401465975954104585807;
  constexpr double b_12_10 = -3.25479342483643918654589367587788726747711504674780680269911;
  constexpr double b_12_11 = -2.16343541686422982353954211300054820889678036420109999154887;
  constexpr double b_13_0 = 0.895080295771632891049613132336585138148156279241561345991710;
  constexpr double b_13_2 = 0.197966831227192369068141770510388793370637287463360401555746;
  constexpr double b_13_3 = -0.0729547847313632629185146671595558023015011608914382961421311;
  constexpr double b_13_5 = -0.851236239662007619739049371445966793289359722875702227166105;
  constexpr double b_13_6 = 0.398320112318533301719718614174373643336480918103773904231856;
  constexpr double b_13_7 = 3.63937263181035606029412920047090044132027387893977804176229;
  constexpr double b_13_8 = 1.54822877039830322365301663075174564919981736348973496313065;
  constexpr double b_13_9 = -2.12221714704053716026062427460427261025318461146260124401561;
  constexpr double b_13_10 = -1.58350398545326172713384349625753212757269188934434237975291;
  constexpr double b_13_11 = -1.71561608285936264922031819751349098912615880827551992973034;
  constexpr double b_13_12 = -0.0244036405750127452135415444412216875465593598370910566069132;
  constexpr double b_14_0 = -0.915176561375291440520015019275342154318951387664369720564660;
  constexpr double b_14_1 = 1.45453440217827322805250021715664459117622483736537873607016;
  constexpr double b_14_4 = -0.777333643644968233538931228575302137803351053629547286334469;
  constexpr double b_14_6 = -0.0910895662155176069593203555807484200111889091770101799647985;
  constexpr double b_14_12 = 0.0910895662155176069593203555807484200111889091770101799647985;
  constexpr double b_14_13 = 0.777333643644968233538931228575302137803351053629547286334469;
  constexpr double b_15_0 = 0.100000000000000000000000000000000000000000000000000000000000;
  constexpr double b_15_2 = -0.157178665799771163367058998273128921867183754126709419409654;
  constexpr double b_15_14 = 0.157178665799771163367058998273128921867183754126709419409654;
  constexpr double b_16_0 = 0.181781300700095283888472062582262379650443831463199521664945;
  constexpr double b_16_1 = 0.675000000000000000000000000000000000000000000000000000000000;
  constexpr double b_16_2 = 0.342758159847189839942220553413850871742338734703958919937260;
  constexpr double b_16_4 = 0.259111214548322744512977076191767379267783684543182428778156;
  constexpr double b_16_5 = -0.358278966717952089048961276721979397739750634673268802484271;
  constexpr double b_16_6 = -1.04594895940883306095050068756409905131588123172378489286080;
  constexpr double b_16_7 = 0.930327845415626983292300564432428777137601651182965794680397;
  constexpr double b_16_8 = 1.77950959431708102446142106794824453926275743243327790536000;
  constexpr double b_16_9 = 0.100000000000000000000000000000000000000000000000000000000000;
  constexpr double b_16_10 = -0.282547569539044081612477785222287276408489375976211189952877;
  constexpr double b_16_11 = -0.159327350119972549169261984373485859278031542127551931461821;
  constexpr double b_16_12 = -0.145515894647001510860991961081084111308650130578626404945571;
  constexpr double b_16_13 = -0.259111214548322744512977076191767379267783684543182428778156;
  constexpr double b_16_14 = -0.342758159847189839942220553413850871742338734703958919937260;
  constexpr double b_16_15 = -0.675000000000000000000000000000000000000000000000000000000000;
  // Weights c_i of the order-10 solution (c_3, c_5 and c_7 are zero).
  constexpr double c_0 = 0.0333333333333333333333333333333333333333333333333333333333333;
  constexpr double c_1 = 0.0250000000000000000000000000000000000000000000000000000000000;
  constexpr double c_2 = 0.0333333333333333333333333333333333333333333333333333333333333;
  constexpr double c_4 = 0.0500000000000000000000000000000000000000000000000000000000000;
  constexpr double c_6 = 0.0400000000000000000000000000000000000000000000000000000000000;
  constexpr double c_8 = 0.189237478148923490158306404106012326238162346948625830327194;
  constexpr double c_9 = 0.277429188517743176508360262560654340428504319718040836339472;
  constexpr double c_10 = 0.277429188517743176508360262560654340428504319718040836339472;
  constexpr double c_11 = 0.189237478148923490158306404106012326238162346948625830327194;
  constexpr double c_12 = -0.0400000000000000000000000000000000000000000000000000000000000;
  constexpr double c_13 = -0.0500000000000000000000000000000000000000000000000000000000000;
  constexpr double c_14 = -0.0333333333333333333333333333333333333333333333333333333333333;
  constexpr double c_15 = -0.0250000000000000000000000000000000000000000000000000000000000;
  constexpr double c_16 = 0.0333333333333333333333333333333333333333333333333333333333333;
  // Factor of the error estimate, 1/360.
  constexpr double c_error = 0.00277777777777777777777777777777777777777777777777777777777778;

  // The interval may live where the system writes; it must not move meanwhile.
  const double tint = TInt;
  const int dim = Dim;
  double* const varin = varin_.data();
  for (int n = 0; n < dim; ++n) varin[n] = y[n] = in[n];

  IntegrationError = 0.0;
  StepCounter = FailCounter = SingCounter = 0;
  const double sgn = (tint > 0.0) ? 1.0 : ((tint < 0.0) ? -1.0 : 0.0);
  const double T = std::fabs(tint);
  double t = t0;
  double htot = 0.0;  // signed time advanced in this call
  int localfails = 0;  // consecutive rejections
  double scaling = 1.0;
  double hs = 0.0;
  double err_ratio = 0.0;
  bool rejected = false;

  for (;;) {
    for (int n = 0; n < dim; ++n) y0[n] = y[n];

    // Step length: a rest of at most HRemainderFactor step lengths is taken
    // whole as the final step; a rest shorter than TimeStep is "shortened"
    // and leaves TimeStep alone.
    double h;
    bool final_step = true;
    bool shortened = false;
    if (TimeStep < T) {
      const double rem = T - std::fabs(htot);
      if (rem <= TimeStep * HRemainderFactor) {
        h = rem;
        shortened = rem < TimeStep;
      } else {
        h = TimeStep;
        final_step = false;
      }
    } else {
      h = T;
    }
    hs = sgn * h;

    // Stages: yi = y0 + hs sum_j b_i_j kj, ki = f(yi, t + a_i hs).
    sys(y0.data(), t, k0.data());
    for (int n = 0; n < dim; ++n)
      y1[n] = y0[n] + hs * (b_1_0 * k0[n]);
    sys(y1.data(), t + a_1 * hs, k1.data());
    for (int n = 0; n < dim; ++n)
      y2[n] = y0[n] + hs * (b_2_0 * k0[n] + b_2_1 * k1[n]);
    sys(y2.data(), t + a_2 * hs, k2.data());
    for (int n = 0; n < dim; ++n)
      y3[n] = y0[n] + hs * (b_3_0 * k0[n] + b_3_2 * k2[n]);
    sys(y3.data(), t + a_3 * hs, k3.data());
    for (int n = 0; n < dim; ++n)
      y4[n] = y0[n] + hs * (b_4_0 * k0[n] + b_4_2 * k2[n] + b_4_3 * k3[n]);
    sys(y4.data(), t + a_4 * hs, k4.data());
    for (int n = 0; n < dim; ++n)
      y5[n] = y0[n] + hs * (b_5_0 * k0[n] + b_5_3 * k3[n] + b_5_4 * k4[n]);
    sys(y5.data(), t + a_5 * hs, k5.data());
    for (int n = 0; n < dim; ++n)
      y6[n] = y0[n] + hs * (b_6_0 * k0[n] + b_6_3 * k3[n] + b_6_4 * k4[n] + b_6_5 * k5[n]);
    sys(y6.data(), t + a_6 * hs, k6.data());
    for (int n = 0; n < dim; ++n)
      y7[n] = y0[n] + hs * (b_7_0 * k0[n] + b_7_4 * k4[n] + b_7_5 * k5[n] + b_7_6 * k6[n]);
    sys(y7.data(), t + a_7 * hs, k7.data());
    for (int n = 0; n < dim; ++n)
      y8[n] = y0[n] + hs * (b_8_0 * k0[n] + b_8_5 * k5[n] + b_8_6 * k6[n] + b_8_7 * k7[n]);
    sys(y8.data(), t + a_8 * hs, k8.data());
    for (int n = 0; n < dim; ++n)
      y9[n] = y0[n] + hs * (b_9_0 * k0[n] + b_9_5 * k5[n] + b_9_6 * k6[n] + b_9_7 * k7[n] +
                            b_9_8 * k8[n]);
    sys(y9.data(), t + a_9 * hs, k9.data());
    for (int n = 0; n < dim; ++n)
      y10[n] = y0[n] + hs * (b_10_0 * k0[n] + b_10_5 * k5[n] + b_10_6 * k6[n] + b_10_7 * k7[n] +
                             b_10_8 * k8[n] + b_10_9 * k9[n]);
    sys(y10.data(), t + a_10 * hs, k10.data());
    for (int n = 0; n < dim; ++n)
      y11[n] = y0[n] + hs * (b_11_0 * k0[n] + b_11_5 * k5[n] + b_11_6 * k6[n] + b_11_7 * k7[n] +
                             b_11_8 * k8[n] + b_11_9 * k9[n] + b_11_10 * k10[n]);
    sys(y11.data(), t + a_11 * hs, k11.data());
    for (int n = 0; n < dim; ++n)
      y12[n] = y0[n] + hs * (b_12_0 * k0[n] + b_12_3 * k3[n] + b_12_4 * k4[n] + b_12_5 * k5[n] +
                             b_12_6 * k6[n] + b_12_7 * k7[n] + b_12_8 * k8[n] + b_12_9 * k9[n] +
                             b_12_10 * k10[n] + b_12_11 * k11[n]);
    sys(y12.data(), t + a_12 * hs, k12.data());
    for (int n = 0; n < dim; ++n)
      y13[n] = y0[n] + hs * (b_13_0 * k0[n] + b_13_2 * k2[n] + b_13_3 * k3[n] + b_13_5 * k5[n] +
                             b_13_6 * k6[n] + b_13_7 * k7[n] + b_13_8 * k8[n] + b_13_9 * k9[n] +
                             b_13_10 * k10[n] + b_13_11 * k11[n] + b_13_12 * k12[n]);
    sys(y13.data(), t + a_13 * hs, k13.data());
    for (int n = 0; n < dim; ++n)
      y14[n] = y0[n] + hs * (b_14_0 * k0[n] + b_14_1 * k1[n] + b_14_4 * k4[n] + b_14_6 * k6[n] +
                             b_14_12 * k12[n] + b_14_13 * k13[n]);
    sys(y14.data(), t + a_14 * hs, k14.data());
    for (int n = 0; n < dim; ++n)
      y15[n] = y0[n] + hs * (b_15_0 * k0[n] + b_15_2 * k2[n] + b_15_14 * k14[n]);
    sys(y15.data(), t + a_15 * hs, k15.data());
    for (int n = 0; n < dim; ++n)
      y16[n] = y0[n] + hs * (b_16_0 * k0[n] + b_16_1 * k1[n] + b_16_2 * k2[n] + b_16_4 * k4[n] +
                             b_16_5 * k5[n] + b_16_6 * k6[n] + b_16_7 * k7[n] + b_16_8 * k8[n] +
                             b_16_9 * k9[n] + b_16_10 * k10[n] + b_16_11 * k11[n] +
                             b_16_12 * k12[n] + b_16_13 * k13[n] + b_16_14 * k14[n] +
                             b_16_15 * k15[n]);
    sys(y16.data(), t + a_16 * hs, k16.data());

    // Error vector c_error hs (k1 - k15); its norm is the largest entry per
    // unit of step length.  A NaN entry makes the norm NaN, which accepts the
    // attempt and leaves the verdict on the state to the caller's checks.
    double emax = 0.0;
    bool nan_entry = false;
    for (int n = 0; n < dim; ++n) {
      yerr[n] = c_error * hs * (k1[n] - k15[n]);
      const double e = std::fabs(yerr[n]);
      if (e > emax)
        emax = e;
      else if (std::isnan(e))
        nan_entry = true;
    }
    // emax is checked first, so that a step of length zero gives no 0/0.
    double errnorm = (emax == 0.0) ? 0.0 : emax / h;
    if (nan_entry) errnorm = std::numeric_limits<double>::quiet_NaN();
    if (errnorm == 0.0) errnorm = Epsilon;
    err_ratio = errnorm / Error_Requested;

    rejected = err_ratio > AcceptRatio && h >= TimeStep_Min;
    if (rejected) {
      ++FailCounter;
      ++localfails;
      final_step = FixedTimeStep;
    }

    // Step-length control.  A step of length zero (an empty interval) and a
    // NaN error norm say nothing about the error: they leave TimeStep as it
    // is, so that one bad evaluation does not spoil the steps of later calls.
    if (!FixedTimeStep && !shortened && h != 0.0) {
      scaling = std::pow(ErrorSafety * Error_Requested / errnorm, ErrorExponent / Order_Embedded);
      if (std::isnan(scaling)) scaling = 1.0;
      if (scaling < ScalingDownMax) scaling = ScalingDownMax;
      if (scaling > ScalingUpMax) scaling = ScalingUpMax;
      TimeStep *= scaling;
      if (TimeStep > TimeStep_Max) TimeStep = TimeStep_Max;
      if (TimeStep < TimeStep_Min) {
        TimeStep = TimeStep_Min;
        ++SingCounter;
      }
    }

    if (!rejected) {
      // y = y0 + hs sum_i c_i ki over the 14 non-zero weights.
      for (int n = 0; n < dim; ++n)
        y[n] = y0[n] + hs * (c_0 * k0[n] + c_1 * k1[n] + c_2 * k2[n] + c_4 * k4[n] + c_6 * k6[n] +
                             c_8 * k8[n] + c_9 * k9[n] + c_10 * k10[n] + c_11 * k11[n] +
                             c_12 * k12[n] + c_13 * k13[n] + c_14 * k14[n] + c_15 * k15[n] +
                             c_16 * k16[n]);
      htot += hs;
      ++StepCounter;
      t = t0 + htot;
      localfails = 0;
      if (T > 0.0) IntegrationError += (h / T) * errnorm;
      LastStep = h;
    }

    if (events && !rejected && !final_step && htot > 0.0) {
      for (int n = 0; n < dim; ++n) out[n] = y[n];
      EventFlag = sys.EventsCheck();
    } else {
      EventFlag = false;
    }

    if (localfails >= MaxFails) {
      std::cout << "ERROR: Integrate(): too many failed step attempts, possible singularity::"
                << " Called with TInt=" << tint << " TimeStep=" << TimeStep
                << " err_ratio=" << err_ratio << "\n";
      std::cout << " VarIn=";
      for (int n = 0; n < dim; ++n) std::cout << varin[n] << " ";
      std::cout << "\n VarOut=";
      for (int n = 0; n < dim; ++n) std::cout << out[n] << " ";
      std::cout << "\n TInt=" << tint << " htot=" << htot << " h=" << hs
                << " err_ratio=" << err_ratio << " scaling=" << scaling
                << " StepCounter=" << StepCounter << " FailCounter=" << FailCounter
                << " localfails=" << localfails << " thisstepfailed=" << (rejected ? 1 : 0)
                << " SingCounter=" << SingCounter << std::endl;
      break;
    }
    if (final_step || EventFlag) break;
  }

  for (int n = 0; n < dim; ++n) out[n] = y[n];
  return htot;
}

#endif  // TREVOLT_RUNTIME_NUMERICS_RK_FEAGIN_10_8_H
