#pragma once
// Requests of the content service ("OC"), signed with the content-service secret.
#include <string>

#include "cloud/oc_configuration.h"
#include "cloud/vistrel_api_request.h"

namespace Vistrel::Network::OC {

class OCRequest : public VistrelApiRequest {
public:
    // An empty configuration (nothing is sent anywhere useful until one is given).
    OCRequest() = default;
    explicit OCRequest(Vistrel::Config::OCConfiguration config) : ocConfig(std::move(config)) {}

    // Sets "ocKey" to the configuration's key (appended when absent, so it comes first in a
    // fresh map), then signs as the base does.
    std::string GenerateUrlParams(const std::string& secret, QueryMap* dic) override;

    Vistrel::Config::OCConfiguration ocConfig;
};

class GetContentRequest : public OCRequest {
public:
    using OCRequest::OCRequest;

    std::string contentId;
    // contentId, or "---" when it is empty.
    std::string ContentID() const { return contentId.empty() ? "---" : contentId; }

    // GET ocConfig.OCServerAddress + "/assetslibrary/" + ContentID() with the query
    // "ocKey", "timestamp", "signature", signed with ocConfig.OCSecret.
    bool Send(CompletedCallback completedCallback, ProgressCallback progressCallback) override;
};

}  // namespace Vistrel::Network::OC
