#pragma once
// The query of a signed request: string keys and values in insertion order.
//
// A key set again keeps its first position (the signed query lists "timestamp" and
// "signature" where they were first added). Lookups are linear: a query holds a handful
// of keys.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Vistrel::Network {

class QueryMap {
public:
    using value_type = std::pair<std::string, std::string>;
    using const_iterator = std::vector<value_type>::const_iterator;

    QueryMap() = default;
    QueryMap(std::initializer_list<value_type> items) {
        for (const auto& [k, v] : items) (*this)[k] = v;
    }

    // The value under `key`, appended (empty) at the end when absent.
    std::string& operator[](std::string_view key) {
        for (auto& item : items_)
            if (item.first == key) return item.second;
        return items_.emplace_back(std::string(key), std::string()).second;
    }
    // The value under `key`, or null.
    const std::string* Find(std::string_view key) const {
        for (const auto& item : items_)
            if (item.first == key) return &item.second;
        return nullptr;
    }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const_iterator begin() const { return items_.begin(); }
    const_iterator end() const { return items_.end(); }

    friend bool operator==(const QueryMap&, const QueryMap&) = default;

private:
    std::vector<value_type> items_;
};

}  // namespace Vistrel::Network
