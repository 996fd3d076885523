#pragma once
// The framework's web-request component: starts a GET by URI and reports the result as a
// web-request success or failure event on the event component (delivered on the main
// thread in the frame after the request is seen done). A URI without a scheme is a local
// file path and is read through file://; the events carry the URI as it was given.
#include "appfw/framework.h"

#include <memory>
#include <string>
#include <vector>

namespace engine {
class WebRequest;
}

namespace appfw {

class WebRequestComponent : public FrameworkComponent {
public:
    // Returns the request's serial id (from 1).
    int AddWebRequest(const std::string& webRequestUri);
    size_t pendingCount() const { return pending_.size(); }

    void OnDestroy() override;

private:
    struct Pending {
        int serialId;
        std::string uri;
        std::shared_ptr<engine::WebRequest> request;
    };
    void Finish(int serialId);

    int nextSerial_ = 0;
    std::vector<Pending> pending_;
};

// The file:// URL of a plain path (engine::FileUrlFromPath: made absolute, percent-encoded);
// a URI with a scheme is returned unchanged.
std::string ToRequestUrl(const std::string& uri);

}  // namespace appfw
