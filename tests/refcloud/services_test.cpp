// The content service and the annotation service: what they accept, what they refuse,
// and that the addresses they hand out lead to the right bytes.
#include <nlohmann/json.hpp>

#include <fstream>

#include "fixture.h"

namespace refcloud_test {
namespace {

using nlohmann::json;

// Follows one picture through both steps: the signed request gives its time, key and address, and
// the address must then give the pack file's exact bytes.
TEST_F(CloudTest, SignedContentRequestGivesModifiedResourceUrlAndKey) {
    const auto r = GetPath(std::string("/assetslibrary/") + kPlazaPictureId + "?" +
                           ContentQuery(kContentKey, kContentSecret, Now()));
    // The curl code is checked before the HTTP status, so a failed connection is reported as such
    // and not as a wrong status.
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    ASSERT_EQ(r.status, 200) << r.body;
    const json reply = json::parse(r.body);
    const json& result = reply.at("result");
    // The time is in milliseconds, far beyond 32 bits, so it is read as a 64-bit integer.
    EXPECT_EQ(result.at("modified").get<std::int64_t>(), 1735480000000);
    EXPECT_EQ(result.at("key").get<std::string>(), "Pictures/plaza_1.png");

    const std::string url = result.at("resourceUrl").get<std::string>();
    // The address must start with the server's own base address; rfind gives 0 only for a match at
    // the very beginning.
    ASSERT_EQ(url.rfind(cloud->BaseUrl() + "/", 0), 0u) << url;
    const auto file = Get(url, http);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body, ReadFile(SamplePack() / "Pictures/plaza_1.png"));
    EXPECT_EQ(file.headers.at("content-type"), "image/png");
}

// One refused request. The query is a function and not a finished string so that its timestamp is
// taken when the request is sent; a case that needs another time ignores the argument.
struct Refusal {
    const char* name;
    std::function<std::string(const std::string& now)> query;
    int status;
};

// Each case departs from a valid query in one respect, so the 401 can be put down to that. All ask
// for a content id that other tests fetch successfully, which rules out an unknown id as the
// cause.
TEST_F(CloudTest, ContentServiceRefusesBadCredentialsAndTimestamps) {
    const std::int64_t minute = 60 * 1000;
    const std::vector<Refusal> cases = {
        {"wrong signature",
         [](const std::string& now) {
             // Key and timestamp are valid here; the signature has the form of a SHA-256 hex
             // digest but is taken over unrelated text.
             return "ocKey=" + std::string(kContentKey) + "&timestamp=" + now +
                    "&signature=" + Sha256Hex("something else");
         },
         401},
        {"signed with another secret",
         [](const std::string& now) { return ContentQuery(kContentKey, std::string(64, 'a'), now); },
         401},
        {"unknown key",
         [](const std::string& now) {
             return ContentQuery(std::string(32, '0'), kContentSecret, now);
         },
         401},
        {"stale timestamp",
         [&](const std::string&) {
             // 11 minutes is 660000 ms. Together with the nine minutes accepted in the next test,
             // this puts the limit between the two without fixing it exactly.
             return ContentQuery(kContentKey, kContentSecret, std::to_string(NowMs() - 11 * minute));
         },
         401},
        {"timestamp from the future",
         [&](const std::string&) {
             return ContentQuery(kContentKey, kContentSecret, std::to_string(NowMs() + 11 * minute));
         },
         401},
        {"timestamp sent differs from the one signed",
         [](const std::string& now) {
             // The timestamp sent is only 1 ms later than the signed one, well inside the window,
             // so only the signature can give the change away. The signed text is "ocKey", the
             // key, "timestamp", the time and the secret, joined without separators.
             const std::string sent = std::to_string(std::stoll(now) + 1);
             return "ocKey=" + std::string(kContentKey) + "&timestamp=" + sent + "&signature=" +
                    Sha256Hex("ocKey" + std::string(kContentKey) + "timestamp" + now +
                              kContentSecret);
         },
         401},
        {"no signature",
         [](const std::string& now) { return "ocKey=" + std::string(kContentKey) + "&timestamp=" + now; },
         401},
        {"repeated key",
         [](const std::string& now) {
             // The second ocKey has the same value as the first, so the repetition itself must be
             // refused and not a conflict between values.
             return ContentQuery(kContentKey, kContentSecret, now) + "&ocKey=" + kContentKey;
         },
         401},
        {"non-numeric timestamp",
         [](const std::string&) { return ContentQuery(kContentKey, kContentSecret, "12ab"); }, 401},
    };
    for (const auto& c : cases) {
        // Now() is called for each case, so the time spent on earlier requests does not age the
        // later ones.
        const auto r = GetPath(std::string("/assetslibrary/") + kRegionDatasId + "?" + c.query(Now()));
        ASSERT_EQ(r.code, CURLE_OK) << c.name << ": " << r.error;
        EXPECT_EQ(r.status, c.status) << c.name;
        const json body = json::parse(r.body, nullptr, false);
        // The refusal is stated twice, as the HTTP status and as statusCode in the JSON body, and
        // the two must agree.
        EXPECT_EQ(body.value("statusCode", 0), c.status) << c.name << ": " << r.body;
        EXPECT_FALSE(body.value("msg", "").empty()) << c.name;
    }
}

TEST_F(CloudTest, TimestampsJustInsideTheWindowAreAccepted) {
    const std::int64_t nineMinutes = 9 * 60 * 1000;
    // Tries both sides of the server's clock. At nine minutes the offsets keep a distance from the
    // 11 that are refused, so a slow request does not tip the result.
    for (std::int64_t offset : {-nineMinutes, nineMinutes}) {
        const auto r = GetPath(std::string("/assetslibrary/") + kRegionDatasId + "?" +
                               ContentQuery(kContentKey, kContentSecret,
                                            std::to_string(NowMs() + offset)));
        EXPECT_EQ(r.status, 200) << offset << ": " << r.body;
    }
}

TEST_F(CloudTest, UnknownContentIdIsNotFoundOnlyWhenTheRequestIsAuthentic) {
    const std::string unknown = "/assetslibrary/00000000-0000-0000-0000-000000000000?";
    // The same unknown id is asked for twice. Valid credentials give 404 and invalid ones 401,
    // which holds only if the signature is checked before the id is looked up.
    const auto good = GetPath(unknown + ContentQuery(kContentKey, kContentSecret, Now()));
    EXPECT_EQ(good.status, 404);
    EXPECT_EQ(json::parse(good.body).at("statusCode"), 404);
    // Without valid credentials nobody learns which ids exist.
    const auto bad = GetPath(unknown + ContentQuery(kContentKey, std::string(64, 'b'), Now()));
    EXPECT_EQ(bad.status, 401);
}

TEST_F(CloudTest, TemplatedConfigurationCarriesTheServersOwnAddress) {
    const auto info = GetPath(std::string("/assetslibrary/") + kRegionDatasId + "?" +
                              ContentQuery(kContentKey, kContentSecret, Now()));
    ASSERT_EQ(info.status, 200);
    const std::string url = json::parse(info.body)["result"]["resourceUrl"];
    const auto file = Get(url, http);
    ASSERT_EQ(file.status, 200);
    // No placeholder opening may be left in the served file; the first region's Image2 below shows
    // what one address looks like when filled in.
    EXPECT_EQ(file.body.find("{{"), std::string::npos);
    // Filling in addresses changes the file's length, so content-length has to be that of the text
    // sent and not of the template on disk.
    EXPECT_EQ(std::stoul(file.headers.at("content-length")), file.body.size());
    const json regions = json::parse(file.body);
    EXPECT_EQ(regions["regionsConfig"][0]["Image2"],
              cloud->BaseUrl() + "/files/Pictures/plaza_2.jpg");
}

TEST_F(CloudTest, AnnotationServiceAtTheDefaultHostGivesTheAnnotationFile) {
    const auto plaza = Place("plaza");
    // The host is built as for a place with an empty Host setting: "clsv3" followed directly by
    // the cloud's remainder.
    const std::string url = "https://clsv3" + cloud->AnnotationHostRemainder() +
                            "/cls/arannotation/" + kPlazaAnnotationId + "?" +
                            AnnotationQuery(plaza.appId, plaza.apiKey, plaza.apiSecret, Now());
    const auto r = Get(url, http);
    ASSERT_EQ(r.code, CURLE_OK) << r.error;
    ASSERT_EQ(r.status, 200) << r.body;
    // As with content, the service replies with an address and not with the annotations
    // themselves; the file is fetched from there without a signed query.
    const std::string tessel = json::parse(r.body)["result"]["tesselUrl"];
    const auto file = Get(tessel, http);
    ASSERT_EQ(file.status, 200);
    EXPECT_EQ(file.body, ReadFile(SamplePack() / "Annotations/plaza_v0_5.json"));
}

TEST_F(CloudTest, AnnotationServiceAnswersAtAnyHostName) {
    const auto atrium = Place("atrium");
    // Signed once and used for every host below, so the test also shows that the host is not part
    // of what the signature covers.
    const std::string path = std::string("/cls/arannotation/") + kAtriumAnnotationId + "?" +
                             AnnotationQuery(atrium.appId, atrium.apiKey, atrium.apiSecret, Now());
    for (const std::string host : {"localhost", "127.0.0.1", "clsv3.localhost"}) {
        const auto r = Get("https://" + host + ":" + std::to_string(cloud->Port()) + path, http);
        EXPECT_EQ(r.status, 200) << host << ": " << r.error << r.body;
    }
    // Whatever Host header a place's setting produces, the route is the same.
    HttpOptions otherHost = http;
    otherHost.headers = {"Host: cls.halvane.example:443"};
    // The connection still goes to the server's base address; only the Host header names another
    // machine.
    EXPECT_EQ(Get(cloud->BaseUrl() + path, otherHost).status, 200);
}

TEST_F(CloudTest, AnnotationServiceChecksThePlacesOwnCredentials) {
    const auto plaza = Place("plaza");
    const auto atrium = Place("atrium");
    const std::string path = std::string("/cls/arannotation/") + kPlazaAnnotationId + "?";
    // The cases swap in the atrium's real app id, key or secret, alone or together. Credentials
    // valid for one place must not open another place's annotation.
    const struct {
        const char* name;
        std::string query;
        int status;
    } cases[] = {
        {"another place's credentials",
         AnnotationQuery(atrium.appId, atrium.apiKey, atrium.apiSecret, Now()), 401},
        {"wrong app id", AnnotationQuery(atrium.appId, plaza.apiKey, plaza.apiSecret, Now()), 401},
        {"wrong secret", AnnotationQuery(plaza.appId, plaza.apiKey, atrium.apiSecret, Now()), 401},
        {"stale timestamp",
         AnnotationQuery(plaza.appId, plaza.apiKey, plaza.apiSecret,
                         std::to_string(NowMs() - 11 * 60 * 1000)),
         401},
        {"no query", "", 401},
    };
    // The path already ends in "?", so the case without a query sends an empty one and must still
    // get 401 rather than a server error.
    for (const auto& c : cases) {
        const auto r = GetPath(path + c.query);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(json::parse(r.body, nullptr, false).value("statusCode", 0), c.status) << c.name;
    }
    // With valid credentials an unknown annotation is a 404, which keeps it apart from the 401 of
    // the cases above.
    const auto unknown = GetPath("/cls/arannotation/no-such-annotation?" +
                                 AnnotationQuery(plaza.appId, plaza.apiKey, plaza.apiSecret, Now()));
    EXPECT_EQ(unknown.status, 404);
}

TEST_F(CloudTest, RuntimeContentsAndModificationTimesAreServed) {
    TempDir dir;
    // The stream is a temporary and closes at the end of this statement, so the bytes are on disk
    // before the file is registered and fetched.
    std::ofstream(dir.Path() / "extra.bin", std::ios::binary) << "runtime content";
    const std::string id = "11111111-2222-3333-4444-555555555555";
    // Registered with modification time 5 and then changed to 42. The reply has to show 42, which
    // proves that the later call takes effect on content already added.
    const std::string resource = cloud->AddContent(id, dir.Path() / "extra.bin", 5);
    EXPECT_TRUE(cloud->SetContentModified(id, 42));
    // An id that was never added is reported with false.
    EXPECT_FALSE(cloud->SetContentModified("unknown", 1));

    const auto r = GetPath("/assetslibrary/" + id + "?" + ContentQuery(kContentKey, kContentSecret, Now()));
    ASSERT_EQ(r.status, 200) << r.body;
    const json result = json::parse(r.body)["result"];
    EXPECT_EQ(result["modified"], 42);
    EXPECT_EQ(result["resourceUrl"], resource);
    const std::string key = result["key"];
    // Only the last part of the key is fixed: "a/b/extra.bin" gives "extra.bin". For a key without
    // a slash, npos + 1 wraps to 0 and the whole key is compared.
    EXPECT_EQ(key.substr(key.rfind('/') + 1), "extra.bin");
    EXPECT_EQ(Get(resource, http).body, "runtime content");
}

TEST_F(CloudTest, UnknownPathsAndOtherMethodsAreRefusedWithJsonErrors) {
    const auto missing = GetPath("/files/manifest.json");  // the manifest is never served
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(json::parse(missing.body).at("statusCode"), 404);

    HttpOptions remove = http;
    remove.method = "DELETE";
    // This picture is one the pack does serve, so the 405 comes from the method and not from a
    // missing path.
    const auto r = Get(cloud->BaseUrl() + "/files/Pictures/plaza_2.jpg", remove);
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(json::parse(r.body).at("statusCode"), 405);
}

}  // namespace
}  // namespace refcloud_test
