// A stand-in for the simulator with a map in closed form and the members the
// exact Jacobian and the threaded map iterations call. Its plain map
// iteration carries a small noise term (as the step control of a simulation
// does), its replays only with `replay_noise`; a replay fails once its start
// is farther from the recorded start than `reach` in any entry (a changed
// event sequence).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "numerics/cpplapack.h"

struct ReplayStub {
    using Map = std::function<dcovector(const dcovector&)>;
    struct MapTrace {
        dcovector start; // the recorded start point
    };

    ReplayStub(Map m, double noise) : map(std::move(m)), noise(noise) {}

    dcovector IterateMap_ThenRestore(dcovector& x)
    {
        ++MapCounter;
        Log.push_back("map " + std::to_string(MapCounter) + " at " + std::to_string(x(0)));
        failure = (fail_above < 1e300 && x(0) > fail_above) ? "the stub's map failed" : nullptr;
        dcovector y = map(x);
        // noise of the step control: not smooth in x
        for (long i = 0; i < y.l; ++i) y(i) += noise * std::sin(1e9 * (x(0) + 3.0 * i));
        return y;
    }
    dcovector IterateMap_Record(dcovector& x, MapTrace& trace)
    {
        trace.start = x;
        ++records;
        return IterateMap_ThenRestore(x);
    }
    bool IterateMap_Replay(const dcovector& x, const MapTrace& trace, dcovector& px, std::string& why)
    {
        for (long i = 0; i < x.l; ++i)
            if (std::fabs(x(i) - trace.start(i)) > reach) {
                why = "the event sequence changed";
                return false;
            }
        px = map(x);
        // a replay that is no smooth discrete map: a hash of x0's bits in [-1, 1)
        std::uint64_t bits;
        const double x0 = x(0);
        std::memcpy(&bits, &x0, sizeof bits);
        for (long i = 0; i < px.l; ++i) {
            std::uint64_t b = (bits + static_cast<std::uint64_t>(i)) * 0x9E3779B97F4A7C15ull;
            b ^= b >> 29;
            px(i) += replay_noise * (static_cast<double>(b >> 11) * 0x1p-52 - 1.0);
        }
        return true;
    }
    const char* MapFailure() const { return failure; }

    std::unique_ptr<ReplayStub> MakeWorker(long k) const
    {
        auto w = std::make_unique<ReplayStub>(*this);
        w->MapCounter += k;
        w->Log.clear();
        return w;
    }
    void MergeWorkers(std::vector<std::unique_ptr<ReplayStub>>& copies)
    {
        for (auto& c : copies) Log.insert(Log.end(), c->Log.begin(), c->Log.end());
        if (!copies.empty()) MapCounter = copies.back()->MapCounter;
        ++merges;
    }

    Map map;
    double noise;
    double reach = 1.0;
    double replay_noise = 0.0;
    double fail_above = 1e300; // the map iteration fails for x(0) above it
    const char* failure = nullptr;
    long MapCounter = 0;
    std::vector<std::string> Log;
    int records = 0;
    int merges = 0;
};
