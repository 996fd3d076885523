/*
 * Answers reads of Java static string fields from the host's uname data, and only when the
 * platform is Android and the class is android.os.Build; each refusal returns nothing and puts its
 * reason in error, which a successful read leaves untouched.
 */
#include "engine/android_runtime.h"

#include "engine/application.h"

#include <sys/utsname.h>

namespace engine {

std::optional<std::string> AndroidRuntime::GetStaticString(std::string_view className, std::string_view field,
                                                           std::string& error) {
    if (Application::platform() != RuntimePlatform::Android) {
        error = "No Android runtime on this platform (" + std::string(Application::PlatformName(Application::platform())) + ")";
        return std::nullopt;
    }
    if (className != "android.os.Build") {
        error = "java.lang.ClassNotFoundException: " + std::string(className);
        return std::nullopt;
    }
    utsname u{};
    const bool named = uname(&u) == 0;
    // A failed uname or an empty node name still gives a value, "unknown", so reading DEVICE does
    // not fail here.
    if (field == "DEVICE") return named && u.nodename[0] ? std::string(u.nodename) : std::string("unknown");
    if (field == "MODEL") return Application::deviceModel();
    error = "java.lang.NoSuchFieldError: no \"Ljava/lang/String;\" field \"" + std::string(field) + "\" in class " +
            "\"Landroid/os/Build;\" or its superclasses";
    return std::nullopt;
}

}  // namespace engine
