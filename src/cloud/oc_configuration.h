#pragma once
// The content service's access settings. The values are deployment settings (see
// cloud/deployment.h); nothing here carries a default address, key or secret.
// OCKey and OCSecret are secret material: never log them.
#include <string>

namespace Vistrel::Config {

class OCConfiguration {
public:
    std::string OCKey;            // 32 hexadecimal digits in a valid deployment
    std::string OCSecret;         // 64 hexadecimal digits in a valid deployment
    std::string OCServerAddress;  // scheme and host[:port], no trailing slash

    friend bool operator==(const OCConfiguration&, const OCConfiguration&) = default;
};

}  // namespace Vistrel::Config
