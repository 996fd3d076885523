#pragma once
// Fault injection: the faults registered per request path and taken by the requests they
// apply to (the transport applies them, see refcloud/transport.h).
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "ref_cloud.h"

namespace refcloud {

// Thread-safe; runs no callback.
class FaultTable {
public:
    // A fault with times == 0 clears the path's fault instead.
    void Set(const std::string& path, const Fault& fault);
    void Clear(const std::string& path);
    void ClearAll();
    // The fault for a request of `path`, counting it against the fault's `times`.
    std::optional<Fault> Take(const std::string& path);

private:
    struct Entry {
        Fault fault;
        int remaining = -1;
    };
    std::mutex mutex_;
    std::map<std::string, Entry> faults_;
};

}  // namespace refcloud
