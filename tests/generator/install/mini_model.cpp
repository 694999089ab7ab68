// A one-coordinate model program for the edges of the init files and the script:
// parameters and initial values that are exact rationals, constants and roots, exact
// integers and floating-point numbers; a map symbol outside the state vector; no
// constraints (the single state alive). With the argument "tolbin3" it is built with the
// older shell script and no source-file declarations, as tolbin3 is.
#include "stable_order.h"
#include "toolkit.h"
#include "EOM_Generator.h"
#include "Hybrid_Code_Generator.h"

#include <string>

using namespace GiNaC;

int main(int argc, char** argv)
{
    const bool older = argc > 1 && std::string(argv[1]) == "tolbin3";
    EOM_Generator eom(1, 1, 0.005, older ? library_form{shell_script::older, source_registration::none} : library_form{});
    symbol a("a"), b("b"), c("c"), d("d"), e("e");
    eom.Add_Parameter(a == numeric(1, 2));
    eom.Add_Parameter(b == Pi);
    eom.Add_Parameter(c == -numeric(3, 4));
    eom.Add_Parameter(d == 2);
    eom.Add_Parameter(e == 0.25);
    eom.Add_Variable(q0 == numeric(1, 3));
    eom.Add_Variable(q0_t == sqrt(ex(2)));
    eom.Set_Poincare_Map(lst{q0, q0_t, q1});
    eom.Add_Body(a, matrix(3, 1, lst{0, 0, 0}), matrix(3, 1, lst{q0, 0, 0}), matrix(3, 1), matrix(6, 1));
    eom.Add_Acceleration_Field(lst{-d, 0, 0});
    Hybrid_Code_Generator hcg(eom);
    hcg.Generate_All_Code();
    return 0;
}
