// The localization service computes at most `maxConcurrent` requests at once; the others
// wait for a free slot. The answer's calculationDuration is the computation alone, and the
// reply's Server-Timing header tells the wait apart.
#include "fixture.h"

#include "arengine/localization_protocol.h"
#include "refcloud/localizer.h"
#include "support/localization_client.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <map>
#include <regex>
#include <thread>

namespace refcloud_test {
namespace {

// Holds every request inside Localize until the test lets it go (in the order they came
// in), counting how many are in and timing how long each was inside.
class HeldLocalizer : public refcloud::Localizer {
public:
    vistrel::LocalizationAnswer Localize(const std::string&, const vistrel::LocalizationRequest& request) override {
        std::unique_lock lock(mutex_);
        const auto in = std::chrono::steady_clock::now();
        const int ticket = entered_++;
        maxInside_ = std::max(maxInside_, ++inside_);
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ > ticket; });
        --inside_;
        insideMs_[request.timestampNs] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - in).count();
        vistrel::LocalizationAnswer a;
        a.timestampNs = request.timestampNs;
        a.errorMessage = "held";
        return a;
    }
    // Waits (up to a generous cap) until `n` requests have entered.
    bool WaitEntered(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(60), [&] { return entered_ >= n; });
    }
    void ReleaseOne() {
        std::lock_guard lock(mutex_);
        ++released_;
        changed_.notify_all();
    }
    int Entered() {
        std::lock_guard lock(mutex_);
        return entered_;
    }
    int MaxInside() {
        std::lock_guard lock(mutex_);
        return maxInside_;
    }
    double InsideMs(std::uint64_t timestamp) {
        std::lock_guard lock(mutex_);
        return insideMs_.at(timestamp);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int inside_ = 0, entered_ = 0, maxInside_ = 0, released_ = 0;
    std::map<std::uint64_t, double> insideMs_;
};

struct Reply {
    long status = 0;
    nlohmann::json answer;
    double queueMs = -1, calcMs = -1;  // from Server-Timing
};

// One request over a connection of its own.
Reply Send(const refcloud::RefCloud& cloud, const refcloud::PlaceCredentials& place, std::uint64_t timestamp) {
    vistrel::LocalizationRequest r;
    r.timestampNs = timestamp;
    r.width = 64;
    r.height = 48;
    r.intrinsics = {60, 60, 32, 24};
    r.jpeg = "not looked at";
    testsupport::LocalizationClient client(cloud, place);
    const auto sent = client.Post(vistrel::EncodeLocalizationRequestBody(r));
    EXPECT_EQ(sent.curlCode, 0) << sent.error;
    Reply reply;
    reply.status = sent.status;
    reply.answer = nlohmann::json::parse(sent.body, nullptr, false);
    static const std::regex timing(R"(^queue;dur=([0-9.]+),\s*calc;dur=([0-9.]+))");
    std::smatch m;
    if (const auto header = sent.headers.find("server-timing");
        header != sent.headers.end() && std::regex_search(header->second, m, timing)) {
        reply.queueMs = std::stod(m[1]);
        reply.calcMs = std::stod(m[2]);
    }
    return reply;
}

class SlotTest : public ::testing::TestWithParam<std::size_t> {
protected:
    void Start(std::size_t slots) {
        refcloud::Options options;
        options.packDir = SamplePack();
        options.localizer = localizer_;
        options.maxConcurrent = slots;
        cloud_ = std::make_unique<refcloud::RefCloud>(options);
        // Every request comes from its own connection; no interval applies to them.
        for (const auto& p : cloud_->Places())
            if (p.label == "plaza") plaza_ = p;
        cloud_->SetMinRequestInterval("plaza", 0);
    }
    std::shared_ptr<HeldLocalizer> localizer_ = std::make_shared<HeldLocalizer>();
    std::unique_ptr<refcloud::RefCloud> cloud_;
    refcloud::PlaceCredentials plaza_;
};

// With one or two slots, three requests at once: as many as there are slots compute, the
// rest wait; each answer's calculationDuration is its own computation.
TEST_P(SlotTest, OnlyAsManyComputeAsThereAreSlotsAndEachAnswerTimesItsOwnComputation) {
    const std::size_t slots = GetParam();
    Start(slots);
    std::vector<std::future<Reply>> replies;
    for (int i = 0; i < 3; ++i)
        replies.push_back(std::async(std::launch::async, [&, i] { return Send(*cloud_, plaza_, 1000 + i); }));
    ASSERT_TRUE(localizer_->WaitEntered(static_cast<int>(slots)));
    // The others are held at the door, however long the first ones take.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(localizer_->Entered(), static_cast<int>(slots));
    for (int released = 0; released < 3; ++released) {
        localizer_->ReleaseOne();
        if (released + 1 < 3) ASSERT_TRUE(localizer_->WaitEntered(std::min(3, static_cast<int>(slots) + released + 1)));
    }
    std::vector<Reply> got;
    for (auto& f : replies) got.push_back(f.get());
    EXPECT_EQ(localizer_->MaxInside(), static_cast<int>(slots));
    for (const Reply& r : got) {
        ASSERT_EQ(r.status, 200);
        ASSERT_TRUE(r.answer.is_object());
        ASSERT_GE(r.queueMs, 0) << "no Server-Timing header";
        const double calculationMs = r.answer.at("calculationDuration").get<double>() * 1000;
        EXPECT_NEAR(calculationMs, r.calcMs, 0.2) << "the header and the answer tell the same computation";
        // The computation is the time inside the localizer, never the wait for a slot
        // before it (the requests that came last waited for the held ones).
        EXPECT_LE(calculationMs, localizer_->InsideMs(r.answer.at("timestamp").get<std::uint64_t>()) + 50);
    }
}
INSTANTIATE_TEST_SUITE_P(Slots, SlotTest, ::testing::Values(1u, 2u));

}  // namespace
}  // namespace refcloud_test
