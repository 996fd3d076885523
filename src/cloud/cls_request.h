#pragma once
// Requests of the annotation service ("CLS"), signed with a place's API secret.
// The API key, secret and application id come from the place's map-service record;
// the key and the secret are secret material: never log them.
#include <cstdint>
#include <string>

#include "cloud/vistrel_api_request.h"

namespace Vistrel::Network::CLS {

class CLSRequest : public VistrelApiRequest {
public:
    explicit CLSRequest(std::int32_t apiVer) : APIVer(apiVer) {}

    std::int32_t APIVer;
    // The signed query's keys, in the order they were set.
    QueryMap queryDic;
    // Empty: CLSInfo::DefaultHost(APIVer).
    std::string Host;
    std::string ApiSecret;

    // Write-only: stored in queryDic under "apiKey" and "appId".
    void ApiKey(const std::string& value) { queryDic["apiKey"] = value; }
    void AppId(const std::string& value) { queryDic["appId"] = value; }

    // Host when set, else the default host of APIVer.
    std::string GetHost() const;
};

class GetARAnnotationRequest : public CLSRequest {
public:
    using CLSRequest::CLSRequest;

    std::string araId;
    // araId, or "---" when it is empty.
    std::string AraID() const { return araId.empty() ? "---" : araId; }

    // GET "https://" + GetHost() + "/cls/arannotation/" + AraID(), signed with ApiSecret
    // over queryDic.
    bool Send(CompletedCallback completedCallback, ProgressCallback progressCallback) override;
};

}  // namespace Vistrel::Network::CLS
