#include "cloud/oc_request.h"

namespace Vistrel::Network::OC {

std::string OCRequest::GenerateUrlParams(const std::string& secret, QueryMap* dic) {
    QueryMap local;
    QueryMap& map = dic ? *dic : local;
    map["ocKey"] = ocConfig.OCKey;
    return VistrelApiRequest::GenerateUrlParams(secret, &map);
}

bool GetContentRequest::Send(CompletedCallback completedCallback, ProgressCallback progressCallback) {
    return Get(ocConfig.OCServerAddress + "/assetslibrary/" + ContentID(), ocConfig.OCSecret, nullptr,
               std::move(completedCallback), std::move(progressCallback));
}

}  // namespace Vistrel::Network::OC
