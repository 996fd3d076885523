// The annotation creater against the development cloud's annotation service, with the
// sample pack's three annotation file versions.
#include "annotation_fixture.h"

#include "cloud/cloud_fixture.h"

namespace {

using annotationtest::Session;
using engine::LogLevel;

// What one request reported, kept as counts so that a callback raised twice shows up. fails counts
// the request's own failure callback and eventFails the creater's event; error is the text the
// callback got.
struct Outcome {
    int finishes = 0;
    int fails = 0;
    int eventFails = 0;
    int loaded = 0;
    std::string error;
};

class AnnotationCreaterTest : public cloudtest::CloudTest {
protected:
    // Runs one request on `s` until it has finished or failed.
    Outcome Load(Session& s, const refcloud::PlaceCredentials& place, const std::string& annotationId,
                 const std::string& host = "") {
        Outcome out;
        auto token = engine::ListenerToken::New(&out);
        s.creater->OnTesselLoadFail.AddListener(token, [&](const std::string& e) {
            ++out.eventFails;
            // out.error is filled by the failure callback, so this also demands that the callback
            // runs before the event.
            EXPECT_EQ(e, out.error);
        });
        s.creater->OnTesselLoaded.AddListener(token, [&](const auto& t) {
            ++out.loaded;
            // The event hands over the pointer TesselData() returns, so the creater must have
            // stored the data before raising it.
            EXPECT_EQ(t, s.creater->TesselData());
        });
        // The overload called below takes only the two callbacks, so the credentials, the id and
        // the host must be in the creater's fields first.
        s.creater->ApiKey = place.apiKey;
        s.creater->ApiSecret = place.apiSecret;
        s.creater->ClsAppID = place.appId;
        s.creater->AnnotationID = annotationId;
        s.creater->Host = host;
        s.creater->LoadTesselRequest([&](const auto&) { ++out.finishes; },
                                     [&](const std::string& e) {
                                         ++out.fails;
                                         out.error = e;
                                     });
        // Waiting for the invoker's queue to drain as well lets a second, late callback be counted
        // before the counts are returned.
        EXPECT_TRUE(RunUntil([&] { return out.finishes + out.fails > 0 && Vistrel::Invoker::PendingCount() == 0; }));
        return out;
    }
    // The prefix keeps these answers apart from the real service: a request for
    // /cls/arannotation/ID lands on /bad/cls/arannotation/ID, where ServeTesselUrl puts its file.
    std::string BadHost() const { return "127.0.0.1:" + std::to_string(cloud().Port()) + "/bad"; }
    // The annotation service at BadHost() answers with a file address of our choosing.
    void ServeTesselUrl(const std::string& id, const std::string& url) {
        // The address is pasted into the JSON unescaped, so it must hold no quotes or backslashes.
        cloudtest::WriteText(temp_.path() / (id + ".json"), R"({"result":{"tesselUrl":")" + url + R"("}})");
        cloud().AddFile("/bad/cls/arannotation/" + id, temp_.path() / (id + ".json"));
    }
};

TEST_F(AnnotationCreaterTest, TheSamplePacksThreeVersionsBecomeEntitiesUnderTheirBlocks) {
    struct Case {
        const char* place;
        const char* annotationId;
        std::vector<std::string> names;
        std::vector<std::string> parents;  // block id, or "" for the block root
    };
    // names and parents run in parallel, in the order the entities are built. The path nodes of
    // the plaza file come after its three named annotations.
    const Case cases[] = {
        {"plaza", "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde", {"Arrow", "Cube", "Sign", "*ParticlePathNode_0_0",
          "*ParticlePathNode_0_1", "*ParticlePathNode_0_2"},
         {"3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8", "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8", "",
          "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8", "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8",
          "3d7e003c-7c63-4604-8af3-b2d8f0a7e0c8"}},
        {"atrium", "fdd9811e-ad98-4a34-b4f4-e72fbc80ae1c", {"Pillar", "Sign", "Cube", "Bench"},
         {"a0a9af07-fdb7-404e-9c44-14da38bcc83a", "a0a9af07-fdb7-404e-9c44-14da38bcc83a", "",
          "a0a9af07-fdb7-404e-9c44-14da38bcc83a"}},
        {"archive", "af0445e1-6117-479e-9286-520917d0d6c1", {"Arrow", "Pillar", "Bench"},
         {"d92ce968-c3a5-43af-862f-2446c7437bd9", "d92ce968-c3a5-43af-862f-2446c7437bd9",
          "d92ce968-c3a5-43af-862f-2446c7437bd9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        Session s;
        engine::ScopedCapture log;
        const Outcome out = Load(s, Place(c.place), c.annotationId);
        ASSERT_EQ(out.fails, 0) << out.error;
        EXPECT_EQ(out.finishes, 1);
        EXPECT_EQ(out.loaded, 1);
        ASSERT_EQ(s.builds, 1);
        EXPECT_EQ(s.Names(), c.names);
        // The loop below indexes built by the length of parents, so the sizes must agree first.
        ASSERT_EQ(s.built.size(), c.parents.size());
        for (size_t i = 0; i < c.parents.size(); ++i) {
            engine::Transform* expected = c.parents[i].empty() ? s.Root() : s.BlockObject(c.parents[i]);
            // An entity without a parent would compare equal to a block that was never created,
            // both being null, so the block must be shown to exist before the comparison.
            ASSERT_NE(expected, nullptr) << i;
            EXPECT_EQ(s.built[i]->transform()->parent(), expected) << i;
        }
        EXPECT_TRUE(log->Contains(LogLevel::Info, "===== annotation info: "));
        EXPECT_TRUE(log->Contains(LogLevel::Info, "===== GetTessel "));
    }
}

// Loading negates z to reach the engine's axes, so the -3 of the file arrives as 3 while x and y
// stay as they are.
TEST_F(AnnotationCreaterTest, TheVersion03ArrowSitsAtItsMirroredPosition) {
    Session s;
    const Outcome out = Load(s, Place("archive"), "af0445e1-6117-479e-9286-520917d0d6c1");
    ASSERT_EQ(out.fails, 0) << out.error;
    ASSERT_FALSE(s.built.empty());
    EXPECT_EQ(s.built[0]->gameObject()->name(), "Arrow");
    EXPECT_EQ(s.built[0]->transform()->localPosition(), engine::Vector3(1, 2, 3));  // (1, 2, -3) in the file
}

TEST_F(AnnotationCreaterTest, EmptySettingsFailAtOnceWithoutARequest) {
    const auto plaza = Place("plaza");
    for (int blank = 0; blank < 4; ++blank) {
        SCOPED_TRACE(blank);
        Session s;
        // The order is that of the call's parameters. Each pass empties one setting and leaves the
        // other three valid, which shows that each is required by itself.
        std::string fields[4] = {plaza.apiKey, plaza.apiSecret, plaza.appId, "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde"};
        fields[blank].clear();
        int eventFails = 0;
        s.creater->OnTesselLoadFail.AddListener(engine::ListenerToken::New(), [&](const auto&) { ++eventFails; });
        std::string error;
        s.creater->LoadTesselRequest(fields[0], fields[1], fields[2], fields[3], "", nullptr,
                                     [&](const std::string& e) { error = e; });
        // No frame has been stepped yet, so the callback must have run inside the call.
        EXPECT_EQ(error, "AnnotationCreater.LoadTesselRequest Error: Can not request annotation,"
                         "ApiKey/ApiSecret/ClsAppID/AnnotationID is empty");
        // A few frames give a request or a deferred event the chance to appear, so that the zero
        // counts below mean something. This failure goes to the callback alone, not to
        // OnTesselLoadFail.
        clock_.StepFrames(3);
        EXPECT_EQ(eventFails, 0);
        EXPECT_TRUE(cloud().RequestLog().empty());
    }
}

TEST_F(AnnotationCreaterTest, FailedRequestsAndRejectedFilesBuildNothingAndReportTheirText) {
    const auto plaza = Place("plaza");
    cloudtest::WriteText(temp_.path() / "broken.json", R"({"version":"0.5","annotations":[{"type":"ghost"}]})");
    const std::string broken = cloud().AddFile("/tessel/broken.json", temp_.path() / "broken.json");
    // The first id leads to a file that downloads but holds an unknown annotation type, the second
    // to a port where nothing listens. Together with the 404 this covers a failure at each stage:
    // the service's answer, the download and the decoding.
    ServeTesselUrl("11111111-0000-0000-0000-00000000000a", broken);
    ServeTesselUrl("11111111-0000-0000-0000-00000000000b",
                   "https://127.0.0.1:" + std::to_string(cloudtest::ClosedPort()) + "/nothing.json");
    struct Case {
        const char* name;
        std::string annotationId;
        std::string host;
        std::string error;  // the text onFail and OnTesselLoadFail get
    };
    const Case cases[] = {
        {"the service answers 404", "00000000-0000-0000-0000-000000000000", "", "HTTP/1.1 404 Not Found"},
        {"the file is one the decoder rejects", "11111111-0000-0000-0000-00000000000a", BadHost(),
         "Unsupported annotation type"},
        {"the file's address does not download", "11111111-0000-0000-0000-00000000000b", BadHost(), "fail to get tessel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        engine::ScopedCapture log;
        const Outcome out = Load(s, plaza, c.annotationId, c.host);
        EXPECT_EQ(out.fails, 1);
        EXPECT_EQ(out.eventFails, 1);
        EXPECT_EQ(out.finishes, 0);
        // Only a part of the text is compared, because the message may say more; the log must then
        // hold that full message.
        EXPECT_NE(out.error.find(c.error), std::string::npos) << out.error;
        EXPECT_TRUE(log->Contains(LogLevel::Error, out.error));
        EXPECT_EQ(s.builds, 0);
        // A failure must come before placement starts: not even an empty block object may be left
        // behind.
        EXPECT_EQ(s.Holder()->Blocks().size(), 0u);
        EXPECT_EQ(s.creater->TesselData(), nullptr);
    }
}

TEST_F(AnnotationCreaterTest, RepliesAfterTheCreaterIsGoneAreDropped) {
    Session s;
    const auto plaza = Place("plaza");
    s.creater->ApiKey = plaza.apiKey;
    s.creater->ApiSecret = plaza.apiSecret;
    s.creater->ClsAppID = plaza.appId;
    s.creater->AnnotationID = "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde";
    s.creater->LoadTesselRequest();
    // No frame is stepped between the request and this line, so the creater goes away with its
    // request still under way. The session's listener lives in s, which outlasts the object, so a
    // late build would still be counted.
    engine::DestroyImmediate(s.object);
    EXPECT_TRUE(RunUntilIdle());
    EXPECT_EQ(s.builds, 0);
}

}  // namespace
