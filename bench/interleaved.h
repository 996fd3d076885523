#pragma once
// Times our code and its baseline in the same run, one round each per benchmark iteration,
// with the one that goes first changing every round: neither always inherits the caches and
// heap the other leaves.
#include <chrono>

namespace benchsupport {

struct Interleaved {
    double ours = 0, base = 0;  // seconds, all rounds
    long long rounds = 0;

    template <class Ours, class Base>
    void Round(Ours&& runOurs, Base&& runBase) {
        using Clock = std::chrono::steady_clock;
        const bool baseFirst = rounds % 2 == 0;
        const auto t0 = Clock::now();
        baseFirst ? runBase() : runOurs();
        const auto t1 = Clock::now();
        baseFirst ? runOurs() : runBase();
        const auto t2 = Clock::now();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t2 - t1).count();
        ours += baseFirst ? second : first;
        base += baseFirst ? first : second;
        ++rounds;
    }
    // Per round.
    double OursSeconds() const { return ours / rounds; }
    double BaseSeconds() const { return base / rounds; }
    double Ratio() const { return ours / base; }
};

}  // namespace benchsupport
