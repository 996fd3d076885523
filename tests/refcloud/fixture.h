#pragma once
// Shared set-up: a reference cloud on the sample pack, and the signed URLs a client sends.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "http_client.h"
#include "refcloud/ref_cloud.h"

namespace refcloud_test {

inline std::filesystem::path SamplePack() {
    return std::filesystem::path(HALVANE_SOURCE_DIR) / "assets/SamplePlaces";
}

// The sample pack's content-service credentials (its manifest's development values).
inline constexpr const char* kContentKey = "9b5169b779b095c9851f3233e802d982";
inline constexpr const char* kContentSecret =
    "f7ba6e1a15269ac74e467bce37cbfc7286792f84fc50db5b1bf1c3b17ac22bee";
inline constexpr const char* kRegionDatasId = "841ec825-5a4e-485c-b125-f6565625b3fc";
inline constexpr const char* kPlazaPictureId = "18f8e2a0-6c7b-44c4-ace7-13dccb672d7c";
inline constexpr const char* kPlazaAnnotationId = "6f78dc9f-b9b3-48d0-8bc7-e58f64bdebde";
inline constexpr const char* kAtriumAnnotationId = "fdd9811e-ad98-4a34-b4f4-e72fbc80ae1c";

// The query of a content-information request, built the way the client builds it.
inline std::string ContentQuery(const std::string& key, const std::string& secret,
                                const std::string& timestamp) {
    const std::string signature = Sha256Hex("ocKey" + key + "timestamp" + timestamp + secret);
    return "ocKey=" + key + "&timestamp=" + timestamp + "&signature=" + signature;
}

// The query of an annotation-information request: appId, apiKey, timestamp, signature.
inline std::string AnnotationQuery(const std::string& appId, const std::string& apiKey,
                                   const std::string& secret, const std::string& timestamp) {
    const std::string signature =
        Sha256Hex("apiKey" + apiKey + "appId" + appId + "timestamp" + timestamp + secret);
    return "appId=" + appId + "&apiKey=" + apiKey + "&timestamp=" + timestamp +
           "&signature=" + signature;
}

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        refcloud::Options options;
        options.packDir = SamplePack();
        cloud = std::make_unique<refcloud::RefCloud>(options);
        http.caFile = cloud->CaFile().string();
    }

    std::string Now() const { return std::to_string(NowMs()); }

    HttpResult GetPath(const std::string& pathAndQuery) const {
        return Get(cloud->BaseUrl() + pathAndQuery, http);
    }

    refcloud::PlaceCredentials Place(const std::string& label) const {
        for (const auto& p : cloud->Places()) {
            if (p.label == label) return p;
        }
        ADD_FAILURE() << "no place " << label;
        return {};
    }

    std::unique_ptr<refcloud::RefCloud> cloud;
    HttpOptions http;
};

}  // namespace refcloud_test
