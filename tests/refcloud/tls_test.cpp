// The server's certificate: trusted only through the CA file of this very run, and only
// for the names it was made for.
#include "fixture.h"

namespace refcloud_test {
namespace {

TEST_F(CloudTest, ClientWithoutTheCaFileIsRefused) {
    HttpOptions system;  // the default trust store only
    const auto r = Get(cloud->BaseUrl() + "/site", system);
    EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << r.error;
}

TEST_F(CloudTest, AnotherRunsCaFileDoesNotVouchForThisServer) {
    refcloud::Options options;
    options.packDir = SamplePack();
    refcloud::RefCloud other(options);
    HttpOptions wrongCa;
    wrongCa.caFile = other.CaFile().string();
    EXPECT_EQ(Get(cloud->BaseUrl() + "/site", wrongCa).code, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(Get(other.BaseUrl() + "/site", wrongCa).status, 200);
}

TEST_F(CloudTest, CertificateCoversLoopbackNamesOnly) {
    const std::string port = std::to_string(cloud->Port());
    for (const std::string host : {"127.0.0.1", "localhost", "clsv3.localhost"}) {
        const auto r = Get("https://" + host + ":" + port + "/site", http);
        EXPECT_EQ(r.code, CURLE_OK) << host << ": " << r.error;
    }
    // A name the certificate was not made for, resolved to the server anyway.
    HttpOptions pinned = http;
    pinned.resolve = {"halvane.example:" + port + ":127.0.0.1"};
    const auto r = Get("https://halvane.example:" + port + "/site", pinned);
    EXPECT_EQ(r.code, CURLE_PEER_FAILED_VERIFICATION) << r.error;
}

TEST_F(CloudTest, CaFileGoesWhereItIsAsked) {
    TempDir dir;
    refcloud::Options options;
    options.packDir = SamplePack();
    options.caFile = dir.Path() / "ca.pem";
    {
        refcloud::RefCloud other(options);
        EXPECT_EQ(other.CaFile(), options.caFile);
        HttpOptions client;
        client.caFile = options.caFile.string();
        EXPECT_EQ(Get(other.BaseUrl() + "/site", client).status, 200);
    }
    // A file the caller named stays; only a temporary one is cleaned up.
    EXPECT_TRUE(std::filesystem::exists(options.caFile));
}

TEST(CloudLifetime, TemporaryCaFolderIsRemovedWithTheServer) {
    std::filesystem::path ca;
    {
        refcloud::Options options;
        options.packDir = SamplePack();
        refcloud::RefCloud cloud(options);
        ca = cloud.CaFile();
        EXPECT_TRUE(std::filesystem::exists(ca));
    }
    EXPECT_FALSE(std::filesystem::exists(ca));
}

TEST(CloudLifetime, FixedPortInUseIsReported) {
    refcloud::Options options;
    options.packDir = SamplePack();
    refcloud::RefCloud first(options);
    options.port = first.Port();
    EXPECT_THROW(refcloud::RefCloud second(options), std::runtime_error);
}

}  // namespace
}  // namespace refcloud_test
