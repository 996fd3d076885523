#pragma once
// Named, typed values (the framework's named-data store and a procedure owner's data).
// A value is read back only as the type it was written with.
#include <any>
#include <map>
#include <optional>
#include <string>

namespace appfw {

class Variables {
public:
    bool Has(const std::string& name) const { return values_.count(name) > 0; }
    template <class T> void Set(const std::string& name, T value) { values_[name] = std::move(value); }
    template <class T> std::optional<T> Get(const std::string& name) const {
        auto it = values_.find(name);
        if (it == values_.end()) return std::nullopt;
        if (const T* v = std::any_cast<T>(&it->second)) return *v;
        return std::nullopt;
    }
    bool Remove(const std::string& name) { return values_.erase(name) > 0; }
    void Clear() { values_.clear(); }

private:
    std::map<std::string, std::any> values_;
};

}  // namespace appfw
