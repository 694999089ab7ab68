// Common-subexpression printer on the equations of motion of a planar chain of n pendulums
// (the bordered target [M F], up to about 3000 distinct nodes at n = 16): the printer as used,
// against the step-by-step substitution route it must reproduce byte for byte. Before the
// timings, one target is printed both ways, each in a forked child that starts from the same
// symbol serials, and the texts are compared.
#include "optimizer.h"
#include "sample_targets.h"

#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::string print_with(bool direct, const GiNaC::ex& target)
{
    optimizer opt("HybTemp*", "\\Upsilon_{*}", false);
    std::ostringstream out;
    out << GiNaC::csrc_double;
    if (direct)
        opt.optimize(target, "MAT(*,*)", out);
    else
        opt.optimize_by_substitution(target, "MAT(*,*)", out);
    return out.str();
}

std::string in_child(const std::function<std::string()>& f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string s = f();
        for (size_t done = 0; done < s.size();) {
            const ssize_t w = write(fds[1], s.data() + done, s.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
        _exit(0);
    }
    close(fds[1]);
    std::string s;
    char buf[65536];
    for (ssize_t r; (r = read(fds[0], buf, sizeof buf)) > 0;)
        s.append(buf, static_cast<size_t>(r));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return s;
}

bool routes_agree()
{
    static const bool agree = [] {
        const GiNaC::matrix target = sample_targets::chain(5).bordered();
        const std::string a = in_child([&] { return print_with(true, target); });
        const std::string b = in_child([&] { return print_with(false, target); });
        return !a.empty() && a == b;
    }();
    return agree;
}

const GiNaC::matrix& chain_target(int n)
{
    static std::map<int, std::unique_ptr<sample_targets::chain>> chains;
    auto& c = chains[n];
    if (!c)
        c.reset(new sample_targets::chain(static_cast<unsigned>(n)));
    static std::map<int, GiNaC::matrix> targets;
    auto it = targets.find(n);
    if (it == targets.end())
        it = targets.emplace(n, c->bordered()).first;
    return it->second;
}

void print_target(benchmark::State& state, bool direct)
{
    if (!routes_agree()) {
        state.SkipWithError("the two routes write different text");
        return;
    }
    const GiNaC::matrix& target = chain_target(static_cast<int>(state.range(0)));
    size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = print_with(direct, target);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    const optimizer_detail::first_occurrences nodes(target);
    state.counters["nodes"] = static_cast<double>(nodes.nodes().size());
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_PrintChain(benchmark::State& state) { print_target(state, true); }
void BM_PrintChainBySubstitution(benchmark::State& state) { print_target(state, false); }

BENCHMARK(BM_PrintChain)->Arg(6)->Arg(10)->Arg(13)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrintChainBySubstitution)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
