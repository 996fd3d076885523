// The fetch operations against the reference cloud over real HTTPS on loopback.
#include <gtest/gtest.h>

#include "tessel/v0_4.h"

#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "cloud/cls_request.h"
#include "cloud/oc_request.h"
#include "cloud/vistrel_request.h"
#include "cloud_fixture.h"
#include "engine/log.h"
#include "engine/web/web_request.h"
#include "tessel/tessel_decoder.h"

namespace cloudtest {
namespace {

using engine::LogLevel;
using Halvane::ConfigTool::OCConfig;
using Halvane::ConfigTool::VistrelRequest;
using Vistrel::Network::CLS::GetARAnnotationResult;
using Vistrel::Network::OC::GetContentResult;
using Vistrel::Vasta::Tessel::ITessel;

// The content entry whose file is RegionDatas.json, as the first test below confirms.
constexpr const char* kRegionDatasId = "841ec825-5a4e-485c-b125-f6565625b3fc";
// The annotation set of the place labelled "plaza"; the credentials of another place are refused
// for it.
constexpr const char* kPlazaAnnotationId = "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde";

// What one call reported.
template <class T>
struct Outcome {
    // Counters and not flags, so that a callback that runs twice, or a success followed by a
    // failure, shows up in the checks.
    int results = 0;
    int fails = 0;
    // Stays empty until a result arrives, so tests assert the count of results before they read
    // it.
    std::optional<T> result;
    std::string error;
    std::vector<float> progress;
};

// Each helper starts one call, runs frames until nothing is pending and returns what the callbacks
// recorded. The callbacks hold a reference to the local record, which is why the helper waits
// before it returns. A helper therefore also finishes requests that the test started earlier.
class FetchTest : public CloudTest {
protected:
    Outcome<GetContentResult> ContentInfo(const std::string& id) {
        Outcome<GetContentResult> out;
        VistrelRequest::GetContentInfo(
            id,
            [&](const GetContentResult& r) {
                ++out.results;
                out.result = r;
            },
            [&](const std::string& e) {
                ++out.fails;
                out.error = e;
            });
        EXPECT_TRUE(RunUntilIdle());
        return out;
    }

    Outcome<GetARAnnotationResult> AnnotationInfo(const refcloud::PlaceCredentials& place, const std::string& id,
                                                  const std::string& host, const std::string& secret) {
        Outcome<GetARAnnotationResult> out;
        VistrelRequest::GetARAnnotationInfo(
            place.appId, id, place.apiKey, secret, host,
            [&](const GetARAnnotationResult& r) {
                ++out.results;
                out.result = r;
            },
            [&](float p) { out.progress.push_back(p); },
            [&](const std::string& e) {
                ++out.fails;
                out.error = e;
            });
        EXPECT_TRUE(RunUntilIdle());
        return out;
    }

    Outcome<std::shared_ptr<ITessel>> Tessel(const std::string& url) {
        Outcome<std::shared_ptr<ITessel>> out;
        VistrelRequest::GetTessel(
            url,
            [&](const std::shared_ptr<ITessel>& t) {
                ++out.results;
                out.result = t;
            },
            [&](float p) { out.progress.push_back(p); },
            [&](const std::string& e) {
                ++out.fails;
                out.error = e;
            });
        EXPECT_TRUE(RunUntilIdle());
        return out;
    }

    Outcome<std::vector<std::uint8_t>> Asset(const std::string& url) {
        Outcome<std::vector<std::uint8_t>> out;
        VistrelRequest::GetAsset(
            url,
            [&](const std::vector<std::uint8_t>& data) {
                ++out.results;
                // The bytes are copied, so the test can read them after the callback has returned.
                out.result = data;
            },
            [&](float p) { out.progress.push_back(p); },
            [&](const std::string& e) {
                ++out.fails;
                out.error = e;
            });
        EXPECT_TRUE(RunUntilIdle());
        return out;
    }

    // Every call picks a port anew, so a test that needs the same refused address twice has to
    // keep the returned text.
    std::string ClosedBase() const { return "https://127.0.0.1:" + std::to_string(ClosedPort()); }
};

// ---- content information ----------------------------------------------------------

TEST_F(FetchTest, ContentInfoIsSignedAcceptedAndRead) {
    engine::ScopedCapture log;
    const auto out = ContentInfo(kRegionDatasId);
    ASSERT_EQ(out.results, 1) << out.error;
    EXPECT_EQ(out.fails, 0);
    EXPECT_EQ(out.result->result.modified, 1735480000000);
    // The position 0 limits the search to the start, so the address must lead to the reference
    // cloud itself.
    EXPECT_EQ(out.result->result.resourceUrl.rfind(cloud().BaseUrl() + "/", 0), 0u) << out.result->result.resourceUrl;
    const std::string& key = out.result->result.key;
    // The file name is what follows the last slash. For a key without a slash the search gives the
    // largest size, adding 1 wraps to 0, and the whole key is compared.
    EXPECT_EQ(key.substr(key.find_last_of('/') + 1), "RegionDatas.json");
    EXPECT_EQ(out.result->Msg(), "");

    const auto requests = cloud().RequestLog();
    ASSERT_EQ(requests.size(), 1u);
    // The logged path has to match exactly, so it ends with the content id and carries no query.
    EXPECT_EQ(requests[0], (refcloud::RequestLogEntry{"GET", std::string("/assetslibrary/") + kRegionDatasId, 200}));
    const auto info = log->Texts(LogLevel::Info);
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(info[0].rfind("===== content info: {\"result\":", 0), 0u) << info[0];
    EXPECT_TRUE(log->Texts(LogLevel::Error).empty());

    // The record read from the reply matches the reply the log shows.
    auto again = Vistrel::Network::OC::ReadGetContentResult(info[0].substr(std::string("===== content info: ").size()));
    // The log line minus its lead-in must be a complete reply, since the same reader has to accept
    // it.
    ASSERT_TRUE(again) << again.ErrorText();
    EXPECT_EQ(again->result.resourceUrl, out.result->result.resourceUrl);
}

TEST_F(FetchTest, AFailedContentRequestReachesOnlyOnFailWithTheRequestsError) {
    // Each case changes one setting or sets one fault just before its request. The refused
    // connection accepts several wordings, because that text comes from the transport library and
    // not from the client.
    const struct {
        const char* name;
        std::function<void()> arrange;
        std::string id;
        std::vector<std::string> errorHas;  // any of them
    } cases[] = {
        {"wrong secret",
         [] { OCConfig::ocConfig.OCSecret = std::string(64, '0'); }, kRegionDatasId, {"HTTP/1.1 401 Unauthorized"}},
        {"wrong key", [] { OCConfig::ocConfig.OCKey = std::string(32, '0'); }, kRegionDatasId,
         {"HTTP/1.1 401 Unauthorized"}},
        {"unknown content", [] {}, "00000000-0000-0000-0000-000000000000", {"HTTP/1.1 404 Not Found"}},
        {"empty content id", [] {}, "", {"HTTP/1.1 404 Not Found"}},
        {"connection refused",
         [this] { OCConfig::ocConfig.OCServerAddress = ClosedBase(); }, kRegionDatasId,
         {"Couldn't connect", "Failed to connect", "Connection refused"}},
        {"unknown CA", [] { engine::WebSystem::Get().SetExtraCaFile(""); }, kRegionDatasId,
         {"SSL certificate problem"}},
        {"reply cut short",
         [] {
             // The service still answers, but its reply ends 10 bytes early. The SetUp call in the
             // loop clears the fault again.
             refcloud::Fault cut;
             cut.truncateBy = 10;
             cloud().SetFault(std::string("/assetslibrary/") + kRegionDatasId, cut);
         },
         kRegionDatasId, {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called again for every case: it restores the key, address and CA file that the previous
        // case changed, and empties the request log, which the count at the end of the loop relies
        // on.
        SetUp();
        // This has to follow SetUp, which would otherwise overwrite what the case arranged.
        c.arrange();
        engine::ScopedCapture log;
        const auto out = ContentInfo(c.id);
        EXPECT_EQ(out.results, 0);
        ASSERT_EQ(out.fails, 1);
        EXPECT_FALSE(out.error.empty());
        bool matched = false;
        for (const auto& fragment : c.errorHas) matched = matched || out.error.find(fragment) != std::string::npos;
        EXPECT_TRUE(matched) << out.error;
        // Callers report the failure in their own words; the reason is logged once here,
        // with the operation and the address, never the signed query.
        const auto errors = log->Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        // Built after the case was arranged, so the refused case expects the closed address. An
        // empty id appears in the address as "---".
        const std::string expectedStart = "VistrelRequest.GetContentInfo error: " + OCConfig::ocConfig.OCServerAddress +
                                          "/assetslibrary/" + (c.id.empty() ? std::string("---") : c.id) + ": ";
        EXPECT_EQ(errors[0].rfind(expectedStart, 0), 0u) << errors[0];
        // The callback and the log must carry the same reason, word for word.
        EXPECT_TRUE(errors[0].ends_with(out.error)) << errors[0];
        EXPECT_EQ(errors[0].find('?'), std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find("signature"), std::string::npos) << errors[0];
        if (c.id.empty()) {
            ASSERT_EQ(cloud().RequestLog().size(), 1u);
            EXPECT_EQ(cloud().RequestLog()[0].path, "/assetslibrary/---");
        }
    }
}

// The calls run side by side and cover a success, an unknown id and two refused connections, for
// both outcomes of a missing callback. There is nothing to compare: the test holds when all of
// them finish.
TEST_F(FetchTest, NullCallbacksAreSkipped) {
    VistrelRequest::GetContentInfo(kRegionDatasId, nullptr, nullptr);
    VistrelRequest::GetContentInfo("00000000-0000-0000-0000-000000000000", nullptr, nullptr);
    VistrelRequest::GetTessel(ClosedBase() + "/x.json", nullptr, nullptr, nullptr);
    VistrelRequest::GetAsset(ClosedBase() + "/x.bin", nullptr, nullptr, nullptr);
    ASSERT_TRUE(RunUntilIdle());
}

// Replies that do not read as the record: served as plain files under a prefix, so the
// base address points at them instead of at the service.
const struct BadReply {
    const char* name;
    // The bodies serve both the content and the annotation test, so they are wrong for either
    // record. In "wrong type" the modification time is a text and the annotation address a number,
    // and the bytes that are not UTF-8 stand in a field of each record.
    std::string body;
} kBadReplies[] = {
    {"not JSON", "<html>gateway</html>"},
    {"truncated", "{\"result\":{\"modified\":17354"},
    {"wrong type", "{\"result\":{\"modified\":\"yesterday\",\"tesselUrl\":7}}"},
    {"not UTF-8", "{\"result\":{\"key\":\"\xFF\xFE\",\"tesselUrl\":\"\xFF\xFE\"}}"},
    {"array root", "[1,2,3]"},
};

TEST_F(FetchTest, AContentReplyThatDoesNotReadEndsWithALoggedErrorAndOnFail) {
    for (const auto& bad : kBadReplies) {
        SCOPED_TRACE(bad.name);
        WriteText(temp_.path() / "reply.json", bad.body);
        // Registered again in every round under the same path, now with the new body.
        cloud().AddFile(std::string("/bad/assetslibrary/") + kRegionDatasId, temp_.path() / "reply.json");
        // The client appends "/assetslibrary/" and the id to this address, which gives exactly the
        // path registered above. The request itself succeeds, so the failure comes from reading
        // the reply.
        OCConfig::ocConfig.OCServerAddress = cloud().BaseUrl() + "/bad";
        engine::ScopedCapture log;
        const auto out = ContentInfo(kRegionDatasId);
        EXPECT_EQ(out.results, 0);
        EXPECT_EQ(out.fails, 1) << "the caller must not wait for ever";
        EXPECT_EQ(out.error.rfind("VistrelRequest.GetContentInfo error: the reply does not read", 0), 0u) << out.error;
        ASSERT_EQ(log->Count(LogLevel::Error, "VistrelRequest.GetContentInfo error"), 1u);
        // A reply that cannot be read must also end its poll, or later waits for an idle invoker
        // would run into their time limit.
        EXPECT_EQ(Vistrel::Invoker::PendingCount(), 0u);
    }
}

// ---- annotation information ---------------------------------------------------------

TEST_F(FetchTest, AnnotationInfoReachesTheDefaultHostOrTheGivenOne) {
    const auto plaza = Place("plaza");
    // An empty host selects the default one, built from the remainder that SetUp stored. The
    // second value names the same cloud as localhost with its port.
    for (const std::string& host : {std::string(), "localhost:" + std::to_string(cloud().Port())}) {
        SCOPED_TRACE(host.empty() ? "default host" : host);
        // Emptied for each host, as the comparison at the end of the loop expects this round's
        // request and no other.
        cloud().ClearRequestLog();
        const auto out = AnnotationInfo(plaza, kPlazaAnnotationId, host, plaza.apiSecret);
        ASSERT_EQ(out.results, 1) << out.error;
        EXPECT_EQ(out.result->result.tesselUrl, cloud().BaseUrl() + "/files/Annotations/plaza_v0_5.json");
        ASSERT_FALSE(out.progress.empty());
        // Progress has to end at exactly 1, whatever steps came before.
        EXPECT_EQ(out.progress.back(), 1.0f);
        EXPECT_EQ(cloud().RequestLog(),
                  (std::vector<refcloud::RequestLogEntry>{
                      {"GET", std::string("/cls/arannotation/") + kPlazaAnnotationId, 200}}));
    }
    EXPECT_EQ(Vistrel::Network::Service::CLSInfo::DefaultHost(3), "clsv3" + cloud().AnnotationHostRemainder());
}

TEST_F(FetchTest, AFailedAnnotationRequestReachesOnFail) {
    const auto plaza = Place("plaza");
    const auto atrium = Place("atrium");
    // The second case signs correctly with the credentials of another place, which shows that a
    // valid key opens only its own annotation set. In the third, the fragment "onnect" matches
    // both "connect" and "Connection", whichever wording the transport uses.
    const struct {
        const char* name;
        refcloud::PlaceCredentials place;
        std::string secret;
        std::string host;
        std::string errorHas;
    } cases[] = {
        {"wrong secret", plaza, atrium.apiSecret, "", "HTTP/1.1 401 Unauthorized"},
        {"another place's key", atrium, atrium.apiSecret, "", "HTTP/1.1 401 Unauthorized"},
        {"refused", plaza, plaza.apiSecret, "127.0.0.1:" + std::to_string(ClosedPort()), "onnect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine::ScopedCapture log;
        const auto out = AnnotationInfo(c.place, kPlazaAnnotationId, c.host, c.secret);
        EXPECT_EQ(out.results, 0);
        ASSERT_EQ(out.fails, 1);
        EXPECT_NE(out.error.find(c.errorHas), std::string::npos) << out.error;
        const auto errors = log->Texts(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].rfind("VistrelRequest.GetARAnnotationInfo error: https://", 0), 0u) << errors[0];
        // The id is followed directly by a colon and the error, so there is no room for a query
        // between them.
        EXPECT_NE(errors[0].find(std::string("/cls/arannotation/") + kPlazaAnnotationId + ": " + out.error),
                  std::string::npos) << errors[0];
        EXPECT_EQ(errors[0].find('?'), std::string::npos) << errors[0];
    }
    // An empty id is still sent, with "---" in its place, and the service answers that it knows no
    // such set.
    const auto unknown = AnnotationInfo(plaza, "", "", plaza.apiSecret);
    EXPECT_EQ(unknown.error, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(cloud().RequestLog().back().path, "/cls/arannotation/---");
}

TEST_F(FetchTest, AnAnnotationReplyThatDoesNotReadEndsWithALoggedErrorAndOnFail) {
    const auto plaza = Place("plaza");
    for (const auto& bad : kBadReplies) {
        SCOPED_TRACE(bad.name);
        WriteText(temp_.path() / "reply.json", bad.body);
        cloud().AddFile(std::string("/bad/cls/arannotation/") + kPlazaAnnotationId, temp_.path() / "reply.json");
        engine::ScopedCapture log;
        // A host may carry a plain path behind its port. Here "/bad" leads the request to the file
        // registered above, as the client appends "/cls/arannotation/" and the id.
        const auto out = AnnotationInfo(plaza, kPlazaAnnotationId, "127.0.0.1:" + std::to_string(cloud().Port()) + "/bad",
                                        plaza.apiSecret);
        EXPECT_EQ(out.results, 0);
        EXPECT_EQ(out.fails, 1) << "the caller must not wait for ever";
        EXPECT_EQ(out.error.rfind("VistrelRequest.GetARAnnotationInfo error: the reply does not read", 0), 0u)
            << out.error;
        EXPECT_EQ(log->Count(LogLevel::Error, "VistrelRequest.GetARAnnotationInfo error"), 1u);
    }
}

TEST_F(FetchTest, AnAnnotationRequestObjectSentAgainIsSignedAfresh) {
    const auto plaza = Place("plaza");
    Vistrel::Network::CLS::GetARAnnotationRequest request(3);
    request.araId = kPlazaAnnotationId;
    request.AppId(plaza.appId);
    request.ApiKey(plaza.apiKey);
    request.ApiSecret = plaza.apiSecret;
    std::vector<long> codes;
    // The same object is sent twice, and each round waits for its answer before the next begins.
    // The service must accept both signatures.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(request.Send([&](engine::WebRequest& done) { codes.push_back(done.responseCode()); }, nullptr));
        ASSERT_TRUE(RunUntilIdle());
    }
    EXPECT_EQ(codes, (std::vector<long>{200, 200}));
}

// ---- annotation files -----------------------------------------------------------------

TEST_F(FetchTest, TheAnnotationFileOfAPlaceIsFetchedAndDecoded) {
    const auto plaza = Place("plaza");
    const auto info = AnnotationInfo(plaza, kPlazaAnnotationId, "", plaza.apiSecret);
    ASSERT_EQ(info.results, 1) << info.error;

    // Capturing starts after the annotation information was fetched, so its log line is not in the
    // exact list compared below.
    engine::ScopedCapture log;
    const auto out = Tessel(info.result->result.tesselUrl);
    ASSERT_EQ(out.results, 1) << out.error;
    EXPECT_EQ(out.fails, 0);
    // The expected values come from decoding the same file straight from disk, so the test needs
    // no change when the sample pack does.
    const std::string text = ReadText(SamplePack() / "Annotations/plaza_v0_5.json");
    const auto direct = Vistrel::Vasta::Tessel::TesselDecoder::Decode(text);
    ASSERT_TRUE(direct) << direct.ErrorText();
    EXPECT_EQ((*out.result)->Version(), direct.Value()->Version());
    EXPECT_EQ((*out.result)->GetAnnotations().size(), direct.Value()->GetAnnotations().size());
    EXPECT_FALSE((*out.result)->GetAnnotations().empty());
    EXPECT_FALSE(out.progress.empty());

    // The whole list is compared, so an added, missing or reordered line fails. The last line
    // carries the complete text of the file.
    EXPECT_EQ(log->Texts(LogLevel::Info),
              (std::vector<std::string>{"=====VistrelCLSRequest.GetTessel ",
                                        "=====VistrelCLSRequest.GetTessel GetAsset finish=>",
                                        "=====VistrelCLSRequest.GetTessel GetAsset finish: " + text}));
    EXPECT_TRUE(log->Texts(LogLevel::Error).empty());
}

// Each failure is told once: to the caller's onFail when there is one (the caller reports
// it), else as one logged error. A missing file is a failure of its own, not an error page
// handed to the decoder.
TEST_F(FetchTest, AnAnnotationFileThatCannotBeFetchedOrDecodedFailsOnce) {
    // Well-formed JSON whose version has no decoder, so the download succeeds and the failure
    // comes from decoding.
    WriteText(temp_.path() / "v15.json", "{\"version\":\"1.5\",\"annotations\":[]}");
    const std::string v15 = cloud().AddFile("/tessel/v15.json", temp_.path() / "v15.json");
    // The addresses are built once and used by both runs below. That matters for the refused case,
    // where another call would pick another port.
    const struct {
        const char* name;
        std::string url;
        std::string error;
    } cases[] = {
        {"refused", ClosedBase() + "/files/Annotations/plaza_v0_5.json", "fail to get tessel"},
        {"missing file", cloud().BaseUrl() + "/files/Annotations/none.json",
         "fail to get tessel: HTTP/1.1 404 Not Found (" + cloud().BaseUrl() + "/files/Annotations/none.json)"},
        {"unsupported version", v15, "Unsupported version: 1.5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends this capture before the second one starts, so the two runs are
            // counted apart.
            engine::ScopedCapture log;
            const auto out = Tessel(c.url);
            EXPECT_EQ(out.results, 0);
            EXPECT_EQ(out.fails, 1);
            // The full text is compared, because the error of the refused case is also the
            // beginning of the one for the missing file.
            EXPECT_EQ(out.error, c.error);
            EXPECT_EQ(log->Count(LogLevel::Error, c.error), 0u) << "the caller reports it";
            EXPECT_EQ(log->Count(LogLevel::Error, "Argument missing"), 0u);
        }
        engine::ScopedCapture log;
        // The same failure without callbacks: nobody can report it now, so the log has to.
        VistrelRequest::GetTessel(c.url, nullptr, nullptr, nullptr);
        ASSERT_TRUE(RunUntilIdle());
        EXPECT_EQ(log->Count(LogLevel::Error, c.error), 1u) << "no caller: logged once";
    }
}

// The body is decoded where it was downloaded; one that is not UTF-8 is made well-formed
// first, as a text always was (bad bytes replaced), and logged that way.
TEST_F(FetchTest, AnAnnotationFileThatIsNotUtf8DecodesWithItsBadBytesReplaced) {
    // In UTF-8 the byte \xE9 opens a longer sequence, but a quotation mark follows, so the name is
    // not valid text.
    const std::string body = "{\"version\":\"0.4\",\"annotations\":[{\"name\":\"caf\xE9\"}]}";
    WriteText(temp_.path() / "latin1.json", body);
    const std::string url = cloud().AddFile("/tessel/latin1.json", temp_.path() / "latin1.json");
    engine::ScopedCapture log;
    const auto out = Tessel(url);
    ASSERT_EQ(out.results, 1) << out.error;
    // The name is read from the annotation type of version 0.4, so the pointer is cast to it. The
    // cast gives null for any other type, hence the assertion before it is used.
    const auto annotation = std::dynamic_pointer_cast<Vistrel::Vasta::Tessel::v0_4::Annotation>(
        (*out.result)->GetAnnotations().at(0));
    ASSERT_TRUE(annotation);
    // The single bad byte becomes the three bytes of the replacement character U+FFFD, so the name
    // grows from 4 bytes to 6.
    EXPECT_EQ(annotation->name, "caf\xEF\xBF\xBD");
    EXPECT_TRUE(log->Contains(LogLevel::Info, "=====VistrelCLSRequest.GetTessel GetAsset finish: {\"version\":\"0.4\",\"annotations\":[{\"name\":\"caf\xEF\xBF\xBD\"}]}"));
}

// ---- plain downloads -------------------------------------------------------------------

TEST_F(FetchTest, AnAssetIsHandedOverWhateverTheStatusAndOnlyAFailedConnectionFails) {
    const std::string picture = ReadText(SamplePack() / "Pictures/plaza_2.jpg");
    const auto ok = Asset(cloud().BaseUrl() + "/files/Pictures/plaza_2.jpg");
    ASSERT_EQ(ok.results, 1) << ok.error;
    EXPECT_EQ(std::string(ok.result->begin(), ok.result->end()), picture);
    ASSERT_FALSE(ok.progress.empty());
    EXPECT_EQ(ok.progress.back(), 1.0f);

    // The status is not looked at for plain downloads: the 404 page arrives as a result and the
    // caller has to inspect it. An annotation file that is missing counts as a failure instead.
    const auto missing = Asset(cloud().BaseUrl() + "/files/Pictures/none.png");
    ASSERT_EQ(missing.results, 1);
    EXPECT_EQ(missing.fails, 0);
    const std::string body(missing.result->begin(), missing.result->end());
    EXPECT_NE(body.find("\"statusCode\":404"), std::string::npos) << body;

    engine::ScopedCapture log;
    const auto refused = Asset(ClosedBase() + "/files/Pictures/plaza_2.jpg");
    EXPECT_EQ(refused.results, 0);
    ASSERT_EQ(refused.fails, 1);
    // The caller gets a fixed text here; the actual reason is found only in the log.
    EXPECT_EQ(refused.error, "get content data fail");
    ASSERT_EQ(log->Texts(LogLevel::Error).size(), 1u) << "the transport's error text";
    EXPECT_NE(log->Texts(LogLevel::Error)[0].find("onnect"), std::string::npos);
}

// ---- what the logs never carry ------------------------------------------------------------

TEST_F(FetchTest, NoLogLineCarriesASecretAKeyOrASignature) {
    const auto plaza = Place("plaza");
    engine::ScopedCapture log;

    // A signed request whose URL this test reads, to know a signature that was sent.
    Vistrel::Network::OC::GetContentRequest direct(OCConfig::ocConfig);
    direct.contentId = kRegionDatasId;
    std::string sentUrl;
    // This only starts the request. Its answer arrives while the next helper runs its frames, so
    // the address is known by the time it is read below.
    ASSERT_TRUE(direct.Send([&](engine::WebRequest& done) { sentUrl = done.url(); }, nullptr));
    ContentInfo(kRegionDatasId);
    ContentInfo("00000000-0000-0000-0000-000000000000");
    const auto info = AnnotationInfo(plaza, kPlazaAnnotationId, "", plaza.apiSecret);
    ASSERT_EQ(info.results, 1);
    Tessel(info.result->result.tesselUrl);
    // The wrong secret is itself 64 hexadecimal digits, so the pattern check below would catch it
    // in a log line although it is not in the list of forbidden texts.
    AnnotationInfo(plaza, kPlazaAnnotationId, "", std::string(64, '1'));
    AnnotationInfo(plaza, kPlazaAnnotationId, "127.0.0.1:" + std::to_string(ClosedPort()), plaza.apiSecret);
    // The address is changed for one call and put back, so that the calls after it go to the cloud
    // again.
    const auto previous = OCConfig::ocConfig;
    OCConfig::ocConfig.OCServerAddress = ClosedBase();
    ContentInfo(kRegionDatasId);
    OCConfig::ocConfig = previous;
    // Without the CA file the last request fails while the connection is being secured, which adds
    // that kind of error to the captured lines.
    engine::WebSystem::Get().SetExtraCaFile("");
    ContentInfo(kRegionDatasId);

    // "signature=" is 10 characters long, and the rest of the address is taken as its value, so it
    // has to be the last parameter. If it were absent, the largest size plus 10 would wrap to 9
    // and cut at a meaningless place; the length check below guards against that.
    const std::string signature = sentUrl.substr(sentUrl.find("signature=") + 10);
    ASSERT_EQ(signature.size(), 64u) << engine::UrlForLog(sentUrl);
    // Besides the values themselves, the names of the query parameters are listed, so a signed
    // address is caught even when its values are not known here.
    const std::vector<std::string> forbidden = {OCConfig::ocConfig.OCSecret, OCConfig::ocConfig.OCKey, plaza.apiSecret,
                                                plaza.apiKey, signature, "signature=", "ocKey=", "apiKey="};
    // The signatures of the other requests are not known to the test, so any run of 64 hexadecimal
    // digits counts as one.
    const std::regex hex64("[0-9a-fA-F]{64}");
    const auto entries = log->Entries();
    // Without entries the loop below would check nothing and still pass.
    ASSERT_FALSE(entries.empty());
    for (const auto& entry : entries) {
        for (const auto& f : forbidden) EXPECT_EQ(entry.text.find(f), std::string::npos) << entry.text.substr(0, 200);
        EXPECT_FALSE(std::regex_search(entry.text, hex64)) << entry.text.substr(0, 200);
    }
}

// The annotation-set identifier and the host come from the map-info file and go into the
// address: what could change the address (another path, a user, a fragment) is refused
// before anything is sent, with the setting named.
TEST_F(FetchTest, AnAnnotationSetIdOrHostThatWouldChangeTheAddressIsRefusedUnsent) {
    const auto plaza = Place("plaza");
    const std::string local = "127.0.0.1:" + std::to_string(cloud().Port());
    // An empty id or host stands for the valid one, so each case is wrong in one setting only. The
    // first id shows what is at stake: behind "/cls/arannotation/" it would resolve to
    // "/files/Pictures/atrium.jpg", and its "#" would cut off the query. Text before an "@" is a
    // user and not the host, and "%2e%2e" is an escaped "..".
    struct Case {
        const char* what;
        std::string id, host;
        std::string errorHas;
    } cases[] = {
        {"an id that climbs to a picture", "../../files/Pictures/atrium.jpg#", "", "(AraID) \"../../files/Pictures/atrium.jpg#\" is not a UUID text"},
        {"an id with a query", std::string(kPlazaAnnotationId) + "?x=1", "", "(AraID)"},
        {"an id that is a path", "6f78dc9f/b9b3/48d0/8bc7/e58f64bdebde0", "", "(AraID)"},
        {"a host with a user", "", "evil.example@" + local, "(Host) \"evil.example@"},
        {"a host that climbs", "", local + "/../files", "(Host)"},
        {"a host with a fragment", "", local + "#", "(Host)"},
        {"a host with an escape", "", local + "/%2e%2e", "(Host)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The log is not cleared between the cases, so its length before the call is kept and
        // compared afterwards.
        const size_t before = cloud().RequestLog().size();
        engine::ScopedCapture log;
        const auto out = AnnotationInfo(plaza, c.id.empty() ? std::string(kPlazaAnnotationId) : c.id,
                                        c.host.empty() ? local : c.host, plaza.apiSecret);
        EXPECT_EQ(out.results, 0);
        ASSERT_EQ(out.fails, 1);
        EXPECT_EQ(out.error.rfind("VistrelRequest.GetARAnnotationInfo error: the ", 0), 0u) << out.error;
        EXPECT_NE(out.error.find(c.errorHas), std::string::npos) << out.error;
        EXPECT_NE(out.error.find("nothing is requested"), std::string::npos) << out.error;
        EXPECT_EQ(cloud().RequestLog().size(), before) << "nothing may reach the service";
    }
    // The documented forms still go out: a UUID, and an empty id sent as "---".
    EXPECT_EQ(AnnotationInfo(plaza, kPlazaAnnotationId, local, plaza.apiSecret).results, 1);
}

}  // namespace
}  // namespace cloudtest
