#pragma once
// A signed GET request of the content or annotation service.
//
// The query is "key=value&..." in the map's insertion order, with "timestamp" and
// "signature" (WebHelper::GenerateSignature over every other key) added or refreshed in
// place. Neither keys nor values are percent-encoded: the services sign and check the
// text exactly as sent. The values come from the deployment and the configuration files,
// never from the user. A request URL carries the key and the signature in its query:
// log it only through engine::UrlForLog.
#include <string>

#include "cloud/query_map.h"
#include "cloud/web_request.h"

namespace Vistrel::Network {

class VistrelApiRequest : public Vistrel::WebRequest {
public:
    // The query without its leading "?". Creates a map when `dic` is null; otherwise
    // changes `dic` in place: afterwards it holds "timestamp" and "signature" (each once,
    // at its first position), with fresh values.
    virtual std::string GenerateUrlParams(const std::string& secret, QueryMap* dic);

    // Sends a GET of `url` + "?" (unless `url` already ends with "?") + GenerateUrlParams.
    // Returns false, sending nothing and never calling back, while this object's previous
    // request is still running.
    bool Get(std::string url, const std::string& secret, QueryMap* dic, CompletedCallback completedCallback,
             ProgressCallback progressCallback);
};

}  // namespace Vistrel::Network
