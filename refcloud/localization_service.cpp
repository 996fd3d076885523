#include "localization_service.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

#include "arengine/localization_protocol.h"
#include "localizer.h"
#include "pack.h"
#include "records/writer.h"
#include "signing.h"

namespace refcloud {

namespace fs = std::filesystem;

namespace {

// Clients remembered for the request interval before the stale ones are dropped.
constexpr std::size_t kMaxKnownClients = 4096;

struct TooSoonBody {
    int statusCode = 429;
    std::string msg = "request interval too low";
    std::string status = "RequestIntervalTooLow";

    static constexpr auto Fields() {
        return std::make_tuple(records::Field("statusCode", &TooSoonBody::statusCode),
                               records::Field("msg", &TooSoonBody::msg),
                               records::Field("status", &TooSoonBody::status));
    }
};

}  // namespace

struct LocalizationService::Slot {
    LocalizationService* service;
    explicit Slot(LocalizationService* s) : service(s) {}
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot() {
        {
            std::lock_guard lock(service->slotMutex_);
            --service->computing_;
        }
        service->slotFreed_.notify_one();
    }
};

LocalizationService::LocalizationService(const Pack& pack, std::shared_ptr<Localizer> localizer,
                                         std::size_t maxConcurrent, std::chrono::milliseconds timestampWindow)
    : pack_(pack), window_(timestampWindow) {
    for (const auto& [label, place] : pack_.places) minInterval_[label] = place.minRequestIntervalMs;
    slots_ = maxConcurrent ? maxConcurrent : std::max(1u, std::thread::hardware_concurrency());
    localizer_ = localizer ? std::move(localizer) : Recorded();
}

LocalizationService::~LocalizationService() = default;

std::shared_ptr<Localizer> LocalizationService::Recorded() {
    std::lock_guard lock(recordedMutex_);
    if (!recorded_) {
        std::map<std::string, std::vector<fs::path>> recordings;
        for (const auto& [label, place] : pack_.places)
            for (const auto& r : place.recordings) recordings[label].push_back(pack_.dir / r);
        recorded_ = std::make_shared<RecordedAnswersLocalizer>(recordings);
    }
    return recorded_;
}

void LocalizationService::SetLocalizer(std::shared_ptr<Localizer> localizer) {
    if (!localizer) localizer = Recorded();
    std::lock_guard lock(mutex_);
    localizer_ = std::move(localizer);
}

void LocalizationService::SetMinRequestInterval(const std::string& place, int milliseconds) {
    std::lock_guard lock(mutex_);
    minInterval_[place] = milliseconds;
}

// The place's minimum interval holds per client, so that many viewers of one place can each
// send at the rate it allows. The signed query carries nothing that tells two viewers of a
// place apart (they share its key and app id) and on loopback they share an address, so a
// client is its connection's peer, address and port: a viewer keeps its connection between
// requests sent closer together than the keep-alive wait; one that comes back on a new
// connection counts as a new client, which can only let a request through, never refuse one.
bool LocalizationService::TooSoon(const std::string& place, const std::string& peer) {
    const std::string client = place + " " + peer;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    const auto interval = std::chrono::milliseconds(minInterval_[place]);
    if (const auto last = lastRequest_.find(client); last != lastRequest_.end() && now - last->second.at < interval)
        return true;
    // Connections come and go: entries past their place's interval can refuse nothing.
    if (lastRequest_.size() >= kMaxKnownClients)
        std::erase_if(lastRequest_, [&](const auto& e) {
            return now - e.second.at >= std::chrono::milliseconds(minInterval_[e.second.place]);
        });
    lastRequest_[client] = {place, now};
    return false;
}

LocalizationService::Slot LocalizationService::TakeSlot() {
    std::unique_lock lock(slotMutex_);
    slotFreed_.wait(lock, [&] { return computing_ < slots_; });
    ++computing_;
    return Slot(this);
}

Reply LocalizationService::Localize(const ServiceRequest& req) {
    QueryParams params;
    if (!ParseRawQuery(req.rawQuery, params)) return ErrorReply(401, "malformed query");
    const std::string* appId = FindParam(params, "appId");
    const std::string* apiKey = FindParam(params, "apiKey");
    const std::string* bodyHash = FindParam(params, "bodySha256");
    if (!appId) return ErrorReply(401, "missing appId");
    // The app id names the place whose credentials must have signed the request.
    const auto place = std::find_if(pack_.places.begin(), pack_.places.end(),
                                    [&](const auto& p) { return p.second.appId == *appId; });
    if (place == pack_.places.end()) return ErrorReply(401, "invalid appId");
    if (!apiKey || !ConstantTimeEquals(*apiKey, place->second.apiKey)) return ErrorReply(401, "invalid apiKey");
    if (auto refusal = CheckSigned(params, place->second.apiSecret, window_)) return ErrorReply(401, *refusal);
    if (!bodyHash || !ConstantTimeEquals(*bodyHash, vistrel::Sha256Hex(req.body))) {
        return ErrorReply(401, "body does not match bodySha256");
    }
    if (TooSoon(place->first, req.peer)) {
        Reply r;
        r.status = 429;
        r.body = records::ToJson(TooSoonBody{});
        return r;
    }
    auto request = vistrel::DecodeLocalizationRequestBody(req.body);
    if (!request) return ErrorReply(400, request.Error());
    std::shared_ptr<Localizer> localizer;
    {
        std::lock_guard lock(mutex_);
        localizer = localizer_;
    }
    using Clock = std::chrono::steady_clock;
    const auto queued = Clock::now();
    vistrel::LocalizationAnswer answer;
    Clock::time_point started;
    {
        const Slot slot = TakeSlot();
        started = Clock::now();
        try {
            answer = localizer->Localize(place->first, request.Value());
        } catch (const std::invalid_argument& e) {
            // The localizer could not use the image or intrinsics at all.
            return ErrorReply(400, e.what());
        }
    }
    const auto done = Clock::now();
    if (!answer.calculationDuration) answer.calculationDuration = std::chrono::duration<double>(done - started).count();
    Reply r;
    r.body = vistrel::EncodeLocalizationAnswer(answer);
    char timing[96];
    std::snprintf(timing, sizeof timing, "queue;dur=%.1f, calc;dur=%.1f",
                  std::chrono::duration<double, std::milli>(started - queued).count(), *answer.calculationDuration * 1000);
    r.headers.emplace_back("Server-Timing", timing);
    return r;
}

}  // namespace refcloud
