#pragma once
// Times our code and its baseline in the same run, one round each per benchmark iteration,
// with the one that goes first changing every round: neither always inherits the caches and
// heap the other leaves.
#include <chrono>

namespace benchsupport {

struct Interleaved {
    double ours = 0, base = 0;  // seconds, all rounds
    double oursBaseFirst = 0, baseBaseFirst = 0;  // seconds, the rounds with the baseline first
    long long rounds = 0;

    // `after` runs after each of the two, outside both timings (to clear what one left).
    template <class Ours, class Base, class After = void (*)()>
    void Round(Ours&& runOurs, Base&& runBase, After&& after = [] {}) {
        using Clock = std::chrono::steady_clock;
        const bool baseFirst = rounds % 2 == 0;
        const auto t0 = Clock::now();
        baseFirst ? runBase() : runOurs();
        const auto t1 = Clock::now();
        after();
        const auto t2 = Clock::now();
        baseFirst ? runOurs() : runBase();
        const auto t3 = Clock::now();
        after();
        const double first = std::chrono::duration<double>(t1 - t0).count();
        const double second = std::chrono::duration<double>(t3 - t2).count();
        ours += baseFirst ? second : first;
        base += baseFirst ? first : second;
        if (baseFirst) {
            oursBaseFirst += second;
            baseBaseFirst += first;
        }
        ++rounds;
    }
    // Per round.
    double OursSeconds() const { return ours / rounds; }
    double BaseSeconds() const { return base / rounds; }
    double Ratio() const { return ours / base; }
    // The ratio over the rounds of one order: the heap each one inherits moves its time.
    double RatioBaseFirst() const { return oursBaseFirst / baseBaseFirst; }
    double RatioOursFirst() const { return (ours - oursBaseFirst) / (base - baseBaseFirst); }
};

}  // namespace benchsupport
