#include "cloud/vistrel_api_request.h"

#include "cloud/web_helper.h"
#include "engine/web/web_request.h"

namespace Vistrel::Network {

std::string VistrelApiRequest::GenerateUrlParams(const std::string& secret, QueryMap* dic) {
    QueryMap local;
    QueryMap& map = dic ? *dic : local;
    map["timestamp"] = WebHelper::GetTimestamp();
    // The signature covers the fresh timestamp and every other key, but not an earlier
    // signature: that one is still in the map when this object signs again.
    QueryMap signedPart;
    for (const auto& [key, value] : map)
        if (key != "signature") signedPart[key] = value;
    map["signature"] = WebHelper::GenerateSignature(signedPart, secret);

    std::string query;
    for (const auto& [key, value] : map) {
        query += key;
        query += '=';
        query += value;
        query += '&';
    }
    if (!query.empty()) query.pop_back();
    return query;
}

bool VistrelApiRequest::Get(std::string url, const std::string& secret, QueryMap* dic,
                            CompletedCallback completedCallback, ProgressCallback progressCallback) {
    if (request && !request->isDone()) return false;
    if (url.empty() || url.back() != '?') url += '?';
    request = engine::WebRequest::Get(url + GenerateUrlParams(secret, dic));
    SendInternal(std::move(completedCallback), std::move(progressCallback));
    return true;
}

}  // namespace Vistrel::Network
