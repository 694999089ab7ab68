// Test model program: declares one model of codegen_models.h and writes it out.
//   codegen_model <model> fragments   macro headers, declarations and equation fragments
//                                     into cfiles/ (no function files, no installation)
//   codegen_model <model> all         Generate_All_Code, installation included
//   codegen_model <model> failcheck   Generate_All_Code after a failed base derivation
// Writes "aslr.txt" ("off" or "on"): whether address-space randomisation was off in the run.
#include "Hybrid_Code_Generator.h"
#include "codegen_models.h"

#include <sys/personality.h>

#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::cerr << "usage: codegen_model pendulum|mass|rolling|bare fragments|all|failcheck" << std::endl;
        return 2;
    }
    const std::string mode = argv[2];
    std::ofstream("aslr.txt") << ((personality(0xffffffff) & ADDR_NO_RANDOMIZE) ? "off" : "on")
                              << std::endl;

    auto eom = codegen_models::make_model(argv[1]);
    if (!eom) {
        std::cerr << "codegen_model: unknown model " << argv[1] << std::endl;
        return 2;
    }
    Hybrid_Code_Generator hcg(*eom);
    if (mode == "fragments") {
        if (!eom->Self_Check())
            return 1;
        hcg.Write_Macro_Headers();
        hcg.Write_Vars_Static();
        hcg.Write_Vars_Declare();
        hcg.Write_State_Files();
        hcg.Write_Print_Necoords();
    } else if (mode == "all") {
        hcg.Generate_All_Code();
    } else if (mode == "failcheck") {
        eom->base_system_valid = false;
        hcg.Generate_All_Code();
    } else {
        std::cerr << "codegen_model: unknown mode " << mode << std::endl;
        return 2;
    }
    return 0;
}
