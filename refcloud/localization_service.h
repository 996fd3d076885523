#pragma once
// The localization service: a signed POST of one camera frame, answered by the Localizer
// in place (the answers recorded with the pack's walks unless the host program gives
// another). A client of a place may send no sooner than the place's minimum interval after
// its previous request; a fixed number of requests is computed at once, the others wait.
//
// Thread-safe. The localizer runs on the request's worker with no lock of the cloud held.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "reply.h"

namespace refcloud {

struct Pack;
class Localizer;

class LocalizationService {
public:
    // `pack` must outlive this. A null `localizer`: the recorded answers, read now (throws
    // std::runtime_error naming a recording that does not serve). `maxConcurrent` 0: one
    // computation per core.
    LocalizationService(const Pack& pack, std::shared_ptr<Localizer> localizer, std::size_t maxConcurrent,
                        std::chrono::milliseconds timestampWindow);
    ~LocalizationService();

    Reply Localize(const ServiceRequest& request);

    // Null: back to the recorded answers (read the first time they are needed).
    void SetLocalizer(std::shared_ptr<Localizer> localizer);
    void SetMinRequestInterval(const std::string& place, int milliseconds);

private:
    // The pack's recorded answers, read once however often they are asked for.
    std::shared_ptr<Localizer> Recorded();
    // Whether this client sent the place's previous request less than its interval ago
    // (and if not, remembers this one).
    bool TooSoon(const std::string& place, const std::string& peer);
    // Waits for a computation slot; the returned object gives it back.
    struct Slot;
    Slot TakeSlot();

    const Pack& pack_;
    const std::chrono::milliseconds window_;

    std::mutex recordedMutex_;  // held while the recordings are read, by nothing else
    std::shared_ptr<Localizer> recorded_;

    std::mutex mutex_;  // guards the localizer in place and the request intervals
    std::shared_ptr<Localizer> localizer_;
    // A client's last localization request: per place and connection peer.
    struct LastRequest {
        std::string place;
        std::chrono::steady_clock::time_point at;
    };
    std::map<std::string, LastRequest> lastRequest_;
    std::map<std::string, int> minInterval_;  // per place

    // The computation slots: requests computing now, out of slots_.
    std::mutex slotMutex_;
    std::condition_variable slotFreed_;
    std::size_t slots_ = 1, computing_ = 0;
};

}  // namespace refcloud
