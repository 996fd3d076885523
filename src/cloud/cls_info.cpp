/*
 * Builds the annotation service's default host from a version prefix and a shared remainder that a
 * mutex guards.
 */
#include "cloud/cls_info.h"

#include <mutex>

namespace Vistrel::Network::Service {
namespace {

std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& Remainder() {
    static std::string remainder;
    return remainder;
}

}  // namespace

std::string CLSInfo::DefaultHost(int apiVer) {
    std::string host = "cls";
    if (apiVer > 2) host += "v" + std::to_string(apiVer);
    // The lock is taken inside DefaultHostRemainder; holding the non-recursive mutex here as well
    // would deadlock.
    return host + DefaultHostRemainder();
}

void CLSInfo::SetDefaultHostRemainder(std::string remainder) {
    std::lock_guard lock(Mutex());
    Remainder() = std::move(remainder);
}

std::string CLSInfo::DefaultHostRemainder() {
    std::lock_guard lock(Mutex());
    return Remainder();
}

}  // namespace Vistrel::Network::Service
