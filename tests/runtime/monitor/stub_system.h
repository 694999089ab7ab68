// A stand-in for the simulator with a map given in closed form. It offers
// exactly what PSMonitor, Newton and FDJacobian call. Its section state is its
// whole Variables vector.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"

struct StubSystem {
    using Map = std::function<dcovector(const dcovector&)>;

    explicit StubSystem(Map m, long dim) : map(std::move(m)), Variables(dim), Parameters(2)
    {
        Parameters(0) = 1.5;
        Parameters(1) = -2.0;
    }

    // Pure map evaluation; the system itself is left unchanged.
    dcovector IterateMap_ThenRestore(dcovector& x)
    {
        ++map_calls;
        return map(x);
    }
    // One map step on the system's own state.
    dcovector IterateMap()
    {
        ++walk_calls;
        Variables = map(Variables);
        if (fail_at_walk != 0 && walk_calls == fail_at_walk) Error = true;
        return Variables;
    }
    dcovector GetMapState() { return Variables; }
    dcovector SetMapState(dcovector& x)
    {
        set_states.push_back(x);
        Variables = x;
        return Variables;
    }
    void PrintState(std::ostream& out, std::string sep)
    {
        for (long i = 0; i < Variables.l; ++i) out << Variables(i) << sep;
        out << "\n";
    }
    bool WriteData(dcovector& v, const std::string& outfile, const std::string& keyfile)
    {
        writes.push_back({v, outfile, keyfile});
        return true;
    }

    struct Write {
        dcovector v;
        std::string outfile, keyfile;
    };

    Map map;
    dcovector Variables;
    dcovector Parameters;
    bool Error = false;
    std::string VariablesInitFile = "files_init/Hyb_Variables.init";
    std::string ParametersInitFile = "files_init/Hyb_Parameters.init";
    std::string VariablesKeyFile = "files_init/vars.init";
    std::string ParametersKeyFile = "files_init/pars.init";

    int map_calls = 0;
    int walk_calls = 0;
    int fail_at_walk = 0; // IterateMap sets Error at this call (0: never)
    std::vector<dcovector> set_states;
    std::vector<Write> writes;
};

// P(x) = A x + b
inline StubSystem::Map affine_map(const dgematrix& A, const dcovector& b)
{
    return [A, b](const dcovector& x) { return A * x + b; };
}
