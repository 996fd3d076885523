#include "faults.h"

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace refcloud {

std::pair<std::string, Fault> ParseFault(const std::string& faultText) {
    std::vector<std::string> parts;
    for (std::size_t start = 0;;) {
        const std::size_t comma = faultText.find(',', start);
        parts.push_back(faultText.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    const std::string& path = parts[0];
    if (path.empty() || path.front() != '/' || path.find('?') != std::string::npos) {
        throw std::invalid_argument("a fault starts with the request path, beginning with '/' and without a query: '" + faultText + "'");
    }
    if (parts.size() == 1) throw std::invalid_argument("the fault for " + path + " sets nothing (delay=, status=, close-after=, truncate=, times=)");
    Fault fault;
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        const std::size_t eq = part.find('=');
        const std::string key = part.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : part.substr(eq + 1);
        std::uint64_t n = 0;
        const bool number = !value.empty() && value.size() <= 18 &&
                            std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number) n = std::stoull(value);
        auto need = [&](bool ok, const char* what) {
            if (!ok) throw std::invalid_argument("fault " + path + ": " + key + " takes " + what + ", not '" + value + "'");
        };
        if (key == "delay") {
            need(number && n <= 3600000, "milliseconds (up to an hour)");
            fault.delayMs = static_cast<int>(n);
        } else if (key == "status") {
            need(number && n >= 100 && n <= 599, "an HTTP status (100-599)");
            fault.status = static_cast<int>(n);
        } else if (key == "close-after") {
            need(number, "a number of bytes");
            fault.closeAfterBytes = n;
        } else if (key == "truncate") {
            need(number && n > 0, "a number of bytes above 0");
            fault.truncateBy = n;
        } else if (key == "times") {
            need(number && n > 0 && n <= 1000000, "a number of requests above 0");
            fault.times = static_cast<int>(n);
        } else {
            throw std::invalid_argument("fault " + path + ": unknown setting '" + key +
                                        "' (delay=, status=, close-after=, truncate=, times=)");
        }
    }
    return {path, fault};
}

void FaultTable::Set(const std::string& path, const Fault& fault) {
    std::lock_guard lock(mutex_);
    if (fault.times == 0) {
        faults_.erase(path);
        return;
    }
    faults_[path] = Entry{fault, fault.times};
}

void FaultTable::Clear(const std::string& path) {
    std::lock_guard lock(mutex_);
    faults_.erase(path);
}

void FaultTable::ClearAll() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

std::optional<Fault> FaultTable::Take(const std::string& path) {
    std::lock_guard lock(mutex_);
    const auto it = faults_.find(path);
    if (it == faults_.end()) return std::nullopt;
    Fault f = it->second.fault;
    if (it->second.remaining > 0 && --it->second.remaining == 0) faults_.erase(it);
    return f;
}

}  // namespace refcloud
