#pragma once
// The engine's bridge to the Android runtime, for the few static fields of Java system
// classes the application reads.
//
// The desktop build has no Android runtime. While the runtime platform is Android (the
// phone app previewed on the desktop), the bridge answers for "android.os.Build" from the
// host, as a phone answers for itself: DEVICE is the host's name and MODEL the kernel's
// name and machine (for example "Linux x86_64"). Any other class or field, and any read on
// another platform, fails with the message the runtime would give.
#include <optional>
#include <string>
#include <string_view>

namespace engine {

class AndroidRuntime {
public:
    // The value of the static string field `field` of the Java class `className`, or nothing
    // with `error` set to the failure's message.
    static std::optional<std::string> GetStaticString(std::string_view className, std::string_view field,
                                                      std::string& error);
};

}  // namespace engine
