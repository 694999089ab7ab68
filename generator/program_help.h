// The model programs' command line: they take no arguments. -h or --help prints what a program
// reads, writes and installs, and exits 0 before anything is locked, generated or installed, so
// asking a program for help never replaces an installation. Other arguments are ignored.
#ifndef GENERATOR_PROGRAM_HELP_H
#define GENERATOR_PROGRAM_HELP_H

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

// Scans the arguments for the two help spellings and either returns without any effect, so that
// the caller carries on, or prints the usage text under the program's base name and ends the
// process. It helps only when called ahead of the caller's first side effect.
inline void model_program_help(int argc, char** argv)
{
    bool help = false;
    // Matches whole arguments exactly: -h is found after other words, while -help is not. Once
    // help is true, the short circuit skips further strcmp calls.
    for (int k = 1; k < argc; ++k)
        help = help || std::strcmp(argv[k], "-h") == 0 || std::strcmp(argv[k], "--help") == 0;
    if (!help)
        return;
    // argv[0] may be null when argc is 0, and a std::string must not be built from a null pointer.
    std::string name = argc > 0 && argv[0] ? argv[0] : "tolbin";
    const std::string::size_type slash = name.rfind('/');
    // Without a slash the name stays whole; build/model becomes model.
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    std::cout
        << "usage: " << name << "\n"
        << "\n"
        << "Derives the model's equations of motion and writes its source fragments, init files,\n"
        << "column-key lists and shell script, then installs them. It takes no arguments.\n"
        << "\n"
        << "reads:     auto_temporary_declares.h in the working directory\n"
        << "writes:    cfiles/ (emptied again by the installation), eom_generator_log.tex and\n"
        << "           hybrid_code_generator_log.tex in the working directory\n"
        << "installs:  ~/cpp/Trevolt/cfiles/ (the .c and .h fragments), ~/cpp/Trevolt/files_init/\n"
        << "           (vars.init, pars.init, mapindex.init; the saved Hyb*.init there is removed),\n"
        << "           ~/cpp/Trevolt/files_out/data_keys.gp, ~/py/Pirouel/data_keys.py and\n"
        << "           shellinit.sh (~/cpp/Trevolt/scripts/, or ~/cpp/Trevolt/ for the older script)\n"
        << "\n"
        << "needs:     WORKDIR/cfiles/, WORKDIR/auto_temporary_declares.h, ~/py/Pirouel/ and\n"
        << "           ~/cpp/Trevolt/{cfiles,files_init,files_out}/ (and scripts/ where the\n"
        << "           script goes there)\n"
        << "           (models/run_in_sandbox.sh lays them out under a scratch HOME)\n"
        << "\n"
        << "exit status: 0 generated and installed; 1 a failure, named on standard error\n"
        << "(nothing installed, unless only the emptying of cfiles/ failed); 3 installed, but\n"
        << "an output listed here was lost (a LaTeX log not opened or not fully written, or the\n"
        << "listing on standard output), each named on standard error\n";
    // std::exit flushes std::cout and destroys static objects, but does not unwind the stack, so
    // destructors of the caller's locals do not run.
    std::exit(0);
}

#endif
