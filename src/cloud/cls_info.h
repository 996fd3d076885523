#pragma once
// The annotation service's default host.
#include <string>

namespace Vistrel::Network::Service {

class CLSInfo {
public:
    // "cls", then "v" + apiVer for versions above 2, then the deployment's host remainder
    // (for example ".example.net", or ".localhost:PORT" for the reference cloud):
    // DefaultHost(2) = "cls" + remainder, DefaultHost(3) = "clsv3" + remainder.
    static std::string DefaultHost(int apiVer);

    // The remainder comes from the deployment (ApplyDeployment); empty until then.
    static void SetDefaultHostRemainder(std::string remainder);
    static std::string DefaultHostRemainder();
};

}  // namespace Vistrel::Network::Service
