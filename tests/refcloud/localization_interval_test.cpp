// The localization service's request interval holds per client: viewers of one place each
// send at the rate the place allows, and a viewer that sends faster is refused. Each client
// here is one libcurl handle with its own kept-alive connection, as a viewer process has.
#include "fixture.h"

#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "support/localization_client.h"

#include <nlohmann/json.hpp>

namespace refcloud_test {
namespace {

// A viewer of one place: its own connection, kept between requests.
class Viewer {
public:
    Viewer(const refcloud::RefCloud& cloud, refcloud::PlaceCredentials place) : client_(cloud, std::move(place)) {}

    struct Sent {
        long status = 0;
        std::string answerStatus;  // "status" of the JSON reply
        long localPort = 0;        // the connection it went over
    };
    Sent Send(const std::string& body) {
        const auto reply = client_.Post(body);
        EXPECT_EQ(reply.curlCode, 0) << reply.error;
        Sent s{reply.status, {}, reply.localPort};
        const auto json = nlohmann::json::parse(reply.body, nullptr, false);
        if (json.is_object() && json.contains("status")) s.answerStatus = json["status"].get<std::string>();
        return s;
    }

private:
    testsupport::LocalizationClient client_;
};

std::string PlazaFrameBody() {
    const std::string body = testsupport::RecordedFrameBody(SamplePack() / "Places/plaza/walks/far.hvrec");
    EXPECT_FALSE(body.empty());
    return body;
}

class IntervalTest : public ::testing::Test {
protected:
    IntervalTest() {
        refcloud::Options options;
        options.packDir = SamplePack();
        // Long enough that a stalled machine never drops a viewer's connection mid-test: the
        // viewers are known by their connections.
        options.keepAliveTimeout = std::chrono::seconds(300);
        cloud_ = std::make_unique<refcloud::RefCloud>(options);
        // Far longer than the test: any second request of a viewer is too soon.
        for (const char* place : {"plaza", "atrium"}) cloud_->SetMinRequestInterval(place, 600000);
    }
    refcloud::PlaceCredentials Place(const std::string& label) const {
        for (const auto& p : cloud_->Places())
            if (p.label == label) return p;
        ADD_FAILURE() << "no place " << label;
        return {};
    }
    std::unique_ptr<refcloud::RefCloud> cloud_;
};

TEST_F(IntervalTest, TwoViewersOfOnePlaceEachHaveTheirOwnInterval) {
    const std::string body = PlazaFrameBody();
    // The viewers close their connections when the test ends, before the fixture stops the cloud.
    Viewer a(*cloud_, Place("plaza")), b(*cloud_, Place("plaza")), other(*cloud_, Place("atrium"));
    const auto a1 = a.Send(body);
    const auto b1 = b.Send(body);
    const auto c1 = other.Send(body);
    EXPECT_EQ(a1.status, 200);
    EXPECT_EQ(a1.answerStatus, "Found");
    EXPECT_EQ(b1.status, 200) << "another viewer of the same place is not held to the first one's interval";
    EXPECT_EQ(b1.answerStatus, "Found");
    EXPECT_EQ(c1.status, 200);
    // Each viewer's second request comes too soon, whatever the others sent.
    const auto a2 = a.Send(body);
    const auto b2 = b.Send(body);
    for (const auto& [first, second] : {std::pair{a1, a2}, std::pair{b1, b2}}) {
        EXPECT_EQ(second.localPort, first.localPort) << "the viewer kept its connection";
        EXPECT_EQ(second.status, 429);
        EXPECT_EQ(second.answerStatus, "RequestIntervalTooLow");
    }
    EXPECT_NE(a1.localPort, b1.localPort);
}

}  // namespace
}  // namespace refcloud_test
