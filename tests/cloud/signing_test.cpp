// The signed query: timestamp, signature, key order, URLs and hosts of the two services.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cloud/cls_info.h"
#include "cloud/cls_request.h"
#include "cloud/oc_request.h"
#include "cloud/web_helper.h"
#include "cloud_fixture.h"
#include "engine/web/web_request.h"

namespace cloudtest {
namespace {

using Vistrel::Network::QueryMap;
using Vistrel::Network::WebHelper;

// The expected digests in the first signature test were computed with this key and secret, so
// changing either one calls for new digests.
constexpr const char* kKey = "9b5169b779b095c9851f3233e802d982";
constexpr const char* kSecret = "f7b739dd2c794da4305d2e212c59451cb169449f22565db10e618aa96aa94ee5";

// Returns the keys in the map's own iteration order. The tests compare the result with an ordered
// list, so they also pin that QueryMap keeps insertion order and does not sort: appId stays ahead
// of apiKey.
std::vector<std::string> Keys(const QueryMap& map) {
    std::vector<std::string> keys;
    for (const auto& [k, v] : map) keys.push_back(k);
    return keys;
}

// Splits "a=1&b=2" into its pairs, in order.
std::vector<std::pair<std::string, std::string>> SplitQuery(const std::string& query) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // The bound includes size() so that a trailing '&' shows up as an extra empty pair. For
    // "a=1&b=2" start goes 0, 4, 8 and the loop ends with two pairs; for "a=1&" it goes 0, 4, 5
    // and gives ("a", "1") and ("", ""). An empty query gives one empty pair.
    while (start <= query.size()) {
        const size_t amp = std::min(query.find('&', start), query.size());
        const std::string part = query.substr(start, amp - start);
        // Only the first '=' splits, so a value may contain more of them. Without one, eq is npos,
        // the whole part becomes the key and the value is empty.
        const size_t eq = part.find('=');
        out.emplace_back(part.substr(0, eq), eq == std::string::npos ? "" : part.substr(eq + 1));
        start = amp + 1;
    }
    return out;
}

TEST(WebHelperTest, SignatureOfAContentQueryIsTheLowerHexSha256OfItsText) {
    // Reference digests of "ocKey" + key + "timestamp" + digits + secret, computed outside.
    const struct {
        const char* timestamp;
        const char* signature;
    } cases[] = {
        {"1700000000000", "e889dc7328a9701605b398277852e6bb04e6193ec15aa3526ed0296c6aae0498"},
        {"1700000000001", "eee6c95f4731a52082cda5f39f904f32faf1368e98004cf59ade6afd2efa4d5a"},
    };
    for (const auto& c : cases) {
        // The secret is not an entry of the map; it is passed separately and ends the signed text.
        const QueryMap dic{{"ocKey", kKey}, {"timestamp", c.timestamp}};
        EXPECT_EQ(WebHelper::GenerateSignature(dic, kSecret), c.signature) << c.timestamp;
    }
}

TEST(WebHelperTest, SignatureSortsKeysAndSignsUtf8) {
    // Inserted out of order: signed as apiKey, appId, timestamp. "é" is signed as its
    // two UTF-8 bytes.
    const QueryMap dic{{"timestamp", "1700000000000"}, {"appId", "app7"}, {"apiKey", "k\xC3\xA9y"}};
    // "apiKey" sorts before "appId" because they first differ at the third letter, 'i' against
    // 'p'. The insertion order is the exact reverse of the sorted one, so signing in map order
    // would give another digest.
    EXPECT_EQ(WebHelper::GenerateSignature(dic, "s"), "3a4c8707469484842e5067b2a71b13f209073b5f5bfa25c9250837995912b146");
}

TEST(WebHelperTest, TimestampIsWholeMillisecondsSinceTheEpoch) {
    using namespace std::chrono;
    // 2024-01-01T00:00:00.1239Z: the fraction of a millisecond is dropped.
    const system_clock::time_point at{duration_cast<system_clock::duration>(microseconds(1704067200123900))};
    // 1704067200123900 microseconds are 1704067200123.9 milliseconds; rounding to nearest would
    // end in 124.
    EXPECT_EQ(WebHelper::GetTimestamp(at), "1704067200123");
    EXPECT_EQ(WebHelper::GetTimestamp(system_clock::time_point{}), "0");

    // The current time cannot be predicted, so it is bracketed by two readings of the same clock.
    // Both comparisons allow equality because all three readings can fall in one millisecond.
    const auto before = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    const long long now = std::stoll(WebHelper::GetTimestamp());
    const auto after = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(GenerateUrlParamsTest, ContentQueryIsKeyTimestampSignatureInThatOrder) {
    Vistrel::Network::OC::OCRequest request({kKey, kSecret, "https://example.invalid"});
    // With a null map the request supplies the query entries itself, here ocKey from its
    // configuration.
    const std::string query = request.GenerateUrlParams(kSecret, nullptr);
    const auto parts = SplitQuery(query);
    ASSERT_EQ(parts.size(), 3u) << query;
    EXPECT_EQ(parts[0], std::make_pair(std::string("ocKey"), std::string(kKey)));
    EXPECT_EQ(parts[1].first, "timestamp");
    EXPECT_EQ(parts[2].first, "signature");
    // The timestamp is taken from the generated query, since it is chosen inside the call. Signing
    // the same two entries again must then give the signature that was sent.
    const QueryMap signedPart{{"ocKey", kKey}, {"timestamp", parts[1].second}};
    EXPECT_EQ(parts[2].second, WebHelper::GenerateSignature(signedPart, kSecret));
    EXPECT_EQ(query.back(), parts[2].second.back()) << "no trailing '&'";
}

TEST(GenerateUrlParamsTest, TheCallersMapIsChangedInPlaceAndKeepsKeyPositionsWhenSignedAgain) {
    Vistrel::Network::CLS::CLSRequest request(3);
    request.AppId("app7");
    request.ApiKey("key1");
    // The request's own map is passed in, already holding appId and apiKey from the two setters.
    // The call appends timestamp and signature to it, so the caller sees them afterwards.
    const std::string first = request.GenerateUrlParams("s3cret", &request.queryDic);
    ASSERT_EQ(Keys(request.queryDic), (std::vector<std::string>{"appId", "apiKey", "timestamp", "signature"}));
    // Copied into separate strings, because the second signing overwrites these entries in the
    // map.
    const std::string firstTimestamp = *request.queryDic.Find("timestamp");
    const std::string firstSignature = *request.queryDic.Find("signature");

    // A later millisecond, so the fresh values differ from the first ones.
    while (WebHelper::GetTimestamp() == firstTimestamp) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The map now already contains a timestamp and a signature. Both are replaced where they
    // stand, so the key list is the same as after the first call and nothing is appended twice.
    const std::string second = request.GenerateUrlParams("s3cret", &request.queryDic);
    ASSERT_EQ(Keys(request.queryDic), (std::vector<std::string>{"appId", "apiKey", "timestamp", "signature"}));
    const std::string timestamp = *request.queryDic.Find("timestamp");
    EXPECT_NE(timestamp, firstTimestamp);
    // Signed over the other keys only, never over the earlier signature.
    const QueryMap signedPart{{"appId", "app7"}, {"apiKey", "key1"}, {"timestamp", timestamp}};
    EXPECT_EQ(*request.queryDic.Find("signature"), WebHelper::GenerateSignature(signedPart, "s3cret"));
    EXPECT_NE(*request.queryDic.Find("signature"), firstSignature);
    EXPECT_EQ(second, "appId=app7&apiKey=key1&timestamp=" + timestamp + "&signature=" +
                          *request.queryDic.Find("signature"));
    EXPECT_NE(first, second);
}

TEST(GenerateUrlParamsTest, KeysAndValuesAreSentUnencoded) {
    Vistrel::Network::VistrelApiRequest request;
    QueryMap dic{{"name", "a b/c"}};
    const std::string query = request.GenerateUrlParams("x", &dic);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    // Percent-encoding would have turned the value into "a%20b%2Fc" and failed it.
    EXPECT_EQ(query.rfind("name=a b/c&timestamp=", 0), 0u) << query;
}

TEST(CLSInfoTest, DefaultHostCarriesTheVersionAboveTwoThenTheRemainder) {
    // The remainder is static and shared by later requests, so the test sets it again at the end
    // to keep ".example.test" from reaching other tests.
    Vistrel::Network::Service::CLSInfo::SetDefaultHostRemainder(".example.test");
    const struct {
        int apiVer;
        const char* host;
    } cases[] = {{1, "cls.example.test"}, {2, "cls.example.test"}, {3, "clsv3.example.test"}, {10, "clsv10.example.test"}};
    // Versions 1 and 2 both give plain "cls"; from 3 on the number is added. Version 10 shows that
    // it is written in full and not as one digit.
    for (const auto& c : cases) EXPECT_EQ(Vistrel::Network::Service::CLSInfo::DefaultHost(c.apiVer), c.host) << c.apiVer;

    Vistrel::Network::CLS::CLSRequest request(3);
    EXPECT_EQ(request.GetHost(), "clsv3.example.test");
    // A host set on the request takes precedence over the default built from the API version.
    request.Host = "annotations.example.test";
    EXPECT_EQ(request.GetHost(), "annotations.example.test");
    Vistrel::Network::Service::CLSInfo::SetDefaultHostRemainder("");
}

TEST(RequestIdsTest, EmptyIdsAreSentAsThreeDashes) {
    Vistrel::Network::CLS::GetARAnnotationRequest annotation(3);
    // The dashes come from the accessor and keep the id's place in the URL path filled; the signed
    // URL test below expects "/cls/arannotation/---" for the same case.
    EXPECT_EQ(annotation.AraID(), "---");
    annotation.araId = "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde";
    EXPECT_EQ(annotation.AraID(), "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde");
    Vistrel::Network::OC::GetContentRequest content;
    EXPECT_EQ(content.ContentID(), "---");
    EXPECT_EQ(content.ocConfig, Vistrel::Config::OCConfiguration{});
}

TEST(RequestBaseTest, TheBaseRequestSendsNothing) {
    Vistrel::WebRequest request;
    // The base class refuses by returning false, and it creates no engine request, so the pointer
    // is still null afterwards.
    EXPECT_FALSE(request.Send([](engine::WebRequest&) {}, [](float) {}));
    EXPECT_EQ(request.request, nullptr);
}

class SignedUrlTest : public CloudTest {};

TEST_F(SignedUrlTest, AUrlEndingWithAQuestionMarkGetsNoSecondOne) {
    // Both spellings of the address must produce the same sent URL, with exactly one '?' before
    // the timestamp.
    for (const char* tail : {"", "?"}) {
        Vistrel::Network::VistrelApiRequest request;
        const std::string url = cloud().BaseUrl() + "/files/none" + tail;
        ASSERT_TRUE(request.Get(url, "x", nullptr, nullptr, nullptr));
        const std::string sent = request.request->url();
        EXPECT_EQ(sent.rfind(cloud().BaseUrl() + "/files/none?timestamp=", 0), 0u) << sent;
        EXPECT_EQ(sent.find("??"), std::string::npos) << sent;
        // The request is finished inside the loop because its object is destroyed at the end of
        // each pass, and destroying it earlier would abort the request.
        ASSERT_TRUE(RunUntilIdle());
    }
}

TEST_F(SignedUrlTest, RequestsGoToTheirServicesPaths) {
    Vistrel::Network::OC::GetContentRequest content({"k", "s", cloud().BaseUrl()});
    content.contentId = "841ec825-5a4e-485c-b125-f6565625b3fc";
    ASSERT_TRUE(content.Send(nullptr, nullptr));
    // The URL can be read straight after Send, before any frame has run. The configured base
    // address is used as given, scheme included, with the path and signed query added.
    EXPECT_EQ(content.request->url().rfind(cloud().BaseUrl() + "/assetslibrary/841ec825-5a4e-485c-b125-f6565625b3fc?ocKey=k&timestamp=", 0), 0u);

    Vistrel::Network::CLS::GetARAnnotationRequest annotation(3);
    annotation.Host = "127.0.0.1:" + std::to_string(cloud().Port());
    annotation.AppId("a");
    annotation.ApiKey("k");
    ASSERT_TRUE(annotation.Send(nullptr, nullptr));
    EXPECT_EQ(annotation.request->url().rfind("https://127.0.0.1:" + std::to_string(cloud().Port()) +
                                                  "/cls/arannotation/---?appId=a&apiKey=k&timestamp=", 0),
              0u)
        << engine::UrlForLog(annotation.request->url());
    // Only the URLs are checked here. Both requests are run to their end whatever their outcome,
    // and the null callbacks are accepted.
    ASSERT_TRUE(RunUntilIdle());
}

}  // namespace
}  // namespace cloudtest
