// Bundle content from the contents configuration, with real bundles downloaded from the
// development cloud through the project asset manager.
#include "content/content_config_creater.h"

#include "config/app_config.h"
#include "config/asset_path_note_config.h"
#include "content/annotation_entity.h"
#include "support/app_fixture.h"

#include "engine/assets/mesh.h"

#include <filesystem>
#include <fstream>

namespace {

using Halvane::ContentConfigCreater;
using engine::LogLevel;

// Collects the callbacks of one CreateContent call. Counts and lists are used where a flag would
// do for success, so that repeated or mixed reports can be seen.
struct Outcome {
    std::vector<float> progress;
    int finishes = 0;
    // Taken inside the finish callback. If it equals the final number of reports, no progress came
    // after the finish.
    size_t progressAtFinish = 0;  // progress reports before the (last) finish
    std::vector<std::string> errors;
    bool Done() const { return finishes > 0 || !errors.empty(); }
};

// Gives the component a contents configuration built in the test, so the names and addresses are
// known while the downloads themselves are real.
class ContentConfigCreaterTest : public testsupport::AppTest {
protected:
    void SetUp() override {
        StartApp();
        // The bundles are loaded through the asset manager, which keeps its records in this index,
        // so no content may be created before it is there.
        ASSERT_TRUE(StepUntil([] {
            auto* c = Halvane::ApplicationEntry::AppConfig();
            return c && c->AssetPathNoteConfig && c->AssetPathNoteConfig->Config;
        }));
        // The component sits on an object of its own, so a test can destroy it without touching
        // the annotations.
        auto* go = engine::GameObject::Create("Creaters");
        creater_ = go->AddComponent<ContentConfigCreater>();
        Halvane::ConfigTool::ContentData data;
        // Two names share props.glb but only one is an asset in it, so a missing asset can be told
        // apart from a missing bundle.
        Entry(data, "Sign", Url("Bundles/props.glb"));
        Entry(data, "Arrow", Url("Bundles/markers.glb"));
        Entry(data, "Statue", Url("Bundles/props.glb"));  // the bundle has no such asset
        Entry(data, "Picture", Url("Pictures/plaza_2.jpg"));
        Entry(data, "Nowhere", "");
        creater_->contents = data;
    }
    static void Entry(Halvane::ConfigTool::ContentData& data, const std::string& name, const std::string& url) {
        // The name serves as map key and label. Both platforms get the same address, so these
        // entries load alike whichever one is chosen.
        data.Contents[name] = {.Label = name, .Urls = {.Android = url, .IPhonePlayer = url}};
    }
    std::string Url(const std::string& file) { return cloud_->BaseUrl() + "/files/" + file; }

    // The object's name is the key under which CreateContent looks for the entry. The position and
    // rotation are not zero, so content that ignored its parent's pose, or applied it twice, would
    // have a wrong local pose.
    vistrel::AnnotationNode* Annotation(const std::string& name) {
        auto* go = engine::GameObject::Create(name);
        go->transform()->SetLocalPosition({3, 0, 1});
        go->transform()->SetLocalEulerAngles({0, 30, 0});
        return go->AddComponent<Halvane::AnnotationEntity>();
    }
    // The direct return value and the callbacks are separate results. The outcome is shared with
    // the callbacks because they can still be called after this helper has returned.
    std::shared_ptr<Outcome> Create(vistrel::AnnotationNode* a, engine::GameObject** result = nullptr) {
        auto o = std::make_shared<Outcome>();
        engine::GameObject* r = creater_->CreateContent(
            a, [o](float f) { o->progress.push_back(f); }, [o] {
                ++o->finishes;
                o->progressAtFinish = o->progress.size();
            },
            [o](const std::string& e) { o->errors.push_back(e); });
        if (result) *result = r;
        return o;
    }
    bool Wait(const std::shared_ptr<Outcome>& o) { return StepUntil([o] { return o->Done(); }); }

    ContentConfigCreater* creater_ = nullptr;
};

TEST_F(ContentConfigCreaterTest, ABundleAssetIsPlacedUnderBundleObjRootWhenTheBundleArrives) {
    engine::ScopedCapture log;
    auto* sign = Annotation("Sign");
    // A marker that is not null and is never dereferenced. It shows that the null seen afterwards
    // came from the call and was not left over from initialisation.
    engine::GameObject* returned = reinterpret_cast<engine::GameObject*>(1);
    auto o = Create(sign, &returned);
    EXPECT_EQ(returned, nullptr) << "the load goes on after the call";
    // No frame has run yet, so the root must have been created inside the call. It stays empty
    // until the bundle arrives.
    engine::Transform* root = sign->transform()->Find("bundleObjRoot");
    ASSERT_NE(root, nullptr) << "made at once";
    EXPECT_EQ(root->localPosition(), engine::Vector3(0, 0, 0));
    EXPECT_EQ(root->childCount(), 0u);
    // 0 before the load starts, then the load's own sequence, which starts at 0 too.
    ASSERT_EQ(o->progress, (std::vector<float>{0.f, 0.f}));

    ASSERT_TRUE(Wait(o));
    ASSERT_TRUE(o->errors.empty()) << o->errors[0];
    EXPECT_EQ(o->finishes, 1);
    // Two zeros are already there from the call itself, so at least one report must have been
    // added while the load ran.
    EXPECT_GE(o->progress.size(), 3u);
    // The download is the first half of the load's progress, the bundle's load the second:
    // it ends at 1, reported before the finish, even though the downloaded bundle loads
    // within one frame.
    EXPECT_EQ(o->progress.back(), 1.f) << ::testing::PrintToString(o->progress);
    // The final value must come once: the bundle's load and the end of the whole operation must
    // not both report it.
    EXPECT_EQ(std::count(o->progress.begin(), o->progress.end(), 1.f), 1) << ::testing::PrintToString(o->progress);
    EXPECT_TRUE(std::is_sorted(o->progress.begin(), o->progress.end()));
    EXPECT_EQ(o->progressAtFinish, o->progress.size()) << "the 1 comes before the finish";
    ASSERT_EQ(root->childCount(), 1u);
    engine::Transform* copy = root->GetChild(0);
    EXPECT_EQ(copy->gameObject()->name(), "Sign");
    EXPECT_EQ(copy->localPosition(), engine::Vector3(0, 0, 0));
    EXPECT_EQ(copy->localRotation(), engine::IdentityRotation());
    EXPECT_EQ(copy->localScale(), engine::Vector3(1, 1, 1));
    EXPECT_NE(copy->Find("SignPost"), nullptr) << "the asset's hierarchy comes with it";
    EXPECT_NE(copy->gameObject()->GetComponentInChildren<engine::MeshFilter>(), nullptr);
    EXPECT_TRUE(log->Contains(LogLevel::Info, "===== ContentConfigCreater.CreateContent success: Sign"));
    EXPECT_TRUE(log->Contains(LogLevel::Info, "ContentConfigCreater.CreateContent LoadAssetBundle Sign , 0.5"));

    // The cached bundle serves a second annotation of the same name.
    auto* again = Annotation("Sign");
    auto o2 = Create(again);
    ASSERT_TRUE(Wait(o2));
    EXPECT_EQ(o2->finishes, 1);
    EXPECT_EQ(again->transform()->Find("bundleObjRoot")->childCount(), 1u);
    // Extra frames let a late or repeated callback show itself, in case the second use of the
    // bundle also notified the first caller.
    StepFrames(5);
    EXPECT_EQ(o->finishes, 1) << "onFinish fires once";
}

TEST_F(ContentConfigCreaterTest, BadEntriesAndBundlesReportAClearError) {
    struct Case {
        const char* name;
        const char* annotation;
        std::string error;  // what the error starts with
        bool bundleRoot;    // "bundleObjRoot" was made
        // False means that the error is expected before CreateContent returns; true means that
        // frames must run first.
        bool async;
    };
    const Case cases[] = {
        {"no entry", "Door", "ContentConfigCreater.CreateContent error: content name with Door is not exist in ContentConfig",
         false, false},
        {"an entry with an empty address", "Nowhere",
         "ContentConfigCreater.CreateContent error: content Nowhere has no address for this platform in ContentConfig",
         false, false},
        {"a bundle without the asset", "Statue",
         "ContentConfigCreater.CreateContent error: the bundle " + Url("Bundles/props.glb") + " has no asset named Statue",
         true, true},
        {"a file that is not a glb", "Picture", "load fail:", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ScopedCapture log;
        auto* a = Annotation(c.annotation);
        auto o = Create(a);
        if (!c.async) {
            // Nothing has been stepped, so these errors come from the configuration check alone.
            // Comparing the whole list also rules out a second message, and progress must not have
            // started.
            EXPECT_EQ(o->errors, std::vector<std::string>{c.error});
            EXPECT_TRUE(o->progress.empty());
        } else {
            ASSERT_TRUE(Wait(o));
            ASSERT_EQ(o->errors.size(), 1u);
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test. It allows for text after "load fail:" that depends on the loader.
            EXPECT_EQ(o->errors[0].rfind(c.error, 0), 0u) << o->errors[0];
            EXPECT_EQ(o->finishes, 0);
        }
        engine::Transform* root = a->transform()->Find("bundleObjRoot");
        // The root is created once an address has been found and before the load. Configuration
        // errors therefore leave the annotation untouched, while later errors leave an empty root
        // behind.
        EXPECT_EQ(root != nullptr, c.bundleRoot);
        if (root) {
            EXPECT_EQ(root->childCount(), 0u) << "nothing is instantiated";
        }
    }
}

TEST_F(ContentConfigCreaterTest, AFailedDownloadLogsAndReportsLoadFail) {
    // Replaces only the Android address; the failure expected below shows that this is the one
    // used here.
    creater_->contents->Contents["Sign"].Urls.Android = cloud_->BaseUrl() + "/files/Bundles/missing.glb";
    engine::ScopedCapture log;
    auto o = Create(Annotation("Sign"));
    ASSERT_TRUE(Wait(o));
    ASSERT_EQ(o->errors.size(), 1u);
    EXPECT_EQ(o->errors[0].rfind("load fail:", 0), 0u) << o->errors[0];
    // The prefix "load fail:" is 10 characters long, so substr(10) leaves the loader's own text.
    // The log must carry that same text after its own wording.
    EXPECT_TRUE(log->Contains(LogLevel::Error, "===== load assetBundle content fail " + o->errors[0].substr(10)));
}

TEST_F(ContentConfigCreaterTest, WithoutAContentsConfigurationNothingHappens) {
    // Having no configuration at all differs from having one that lacks the entry: no error is
    // reported, and no root is added to the annotation.
    creater_->contents.reset();
    auto* a = Annotation("Sign");
    auto o = Create(a);
    StepFrames(3);
    EXPECT_TRUE(o->progress.empty());
    EXPECT_TRUE(o->errors.empty());
    EXPECT_EQ(o->finishes, 0);
    EXPECT_EQ(a->transform()->childCount(), 0u);
}

TEST_F(ContentConfigCreaterTest, DestroyingTheCreaterCancelsItsLoads) {
    // This test has not loaded the bundle before, so the load still needs its download when the
    // component is destroyed.
    auto* a = Annotation("Arrow");
    auto o = Create(a);
    // Destroys at once instead of at the end of the frame, so the component is gone before any
    // frame can advance the load.
    engine::DestroyImmediate(creater_->gameObject());
    StepFrames(30);
    EXPECT_EQ(o->finishes, 0);
    EXPECT_TRUE(o->errors.empty());
    // The root made during the call remains, but nothing may be placed under it once the component
    // that asked for the content is gone.
    EXPECT_EQ(a->transform()->Find("bundleObjRoot")->childCount(), 0u);
}

}  // namespace
