#pragma once
// A map from entity id to value that enumerates in the order entries were added, with
// constant-time lookup. Walk it by index (0 .. size()) when callbacks may add entries.
#include "engine/object.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace KestFramework {

template <class V>
class IdMap {
public:
    using Entry = std::pair<std::string, V>;

    size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    const Entry& operator[](size_t i) const { return entries_[i]; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool Contains(const std::string& id) const { return index_.contains(id); }
    const V* Find(const std::string& id) const {
        auto it = index_.find(id);
        return it == index_.end() ? nullptr : &entries_[it->second].second;
    }
    // False (and nothing changes) when the id is already present.
    bool Add(const std::string& id, V value) {
        if (!index_.emplace(id, entries_.size()).second) return false;
        entries_.emplace_back(id, std::move(value));
        return true;
    }
    bool Remove(const std::string& id) {
        auto it = index_.find(id);
        if (it == index_.end()) return false;
        size_t at = it->second;
        index_.erase(it);
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
        for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
        return true;
    }
    void Clear() {
        entries_.clear();
        index_.clear();
    }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, size_t> index_;
};

// Looks an id up in a map of engine references; false (and null) when missing or gone.
template <class T>
bool TryGetRef(const IdMap<engine::Ref<T>>& map, const std::string& id, T*& control) {
    const engine::Ref<T>* found = map.Find(id);
    control = found ? found->get() : nullptr;
    return control != nullptr;
}

inline bool HoldsId(const std::vector<std::string>& ids, const std::string& id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

inline void EraseFirstId(std::vector<std::string>& ids, const std::string& id) {
    if (auto it = std::find(ids.begin(), ids.end(), id); it != ids.end()) ids.erase(it);
}

}  // namespace KestFramework
