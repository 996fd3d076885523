#pragma once
// A string that keeps up to kInline bytes inside itself and only longer texts on the
// heap. For fields that are short but often longer than std::string's own inline
// buffer (15 bytes), such as ISO-8601 timestamps (20 to 35 bytes), read by the
// thousand from one file: each would otherwise cost an allocation.
//
// Reads as a std::string_view; converts to std::string; compares with any text.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

namespace records {

class ShortString {
public:
    static constexpr std::size_t kInline = 39;

    ShortString() = default;
    ShortString(std::string_view text) { Assign(text); }
    ShortString(const char* text) { Assign(text); }
    ShortString(const std::string& text) { Assign(text); }
    ShortString(const ShortString& other) { Assign(other.View()); }
    ShortString(ShortString&& other) noexcept { MoveFrom(other); }
    ShortString& operator=(const ShortString& other) {
        if (this != &other) Assign(other.View());
        return *this;
    }
    ShortString& operator=(ShortString&& other) noexcept {
        if (this != &other) MoveFrom(other);
        return *this;
    }
    ShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    ShortString& operator=(const char* text) { return *this = std::string_view(text); }
    ShortString& operator=(const std::string& text) { return *this = std::string_view(text); }

    void Assign(std::string_view text) {
        if (text.size() <= kInline) {
            // Copy first: text may point into this string.
            char tmp[kInline];
            std::memcpy(tmp, text.data(), text.size());
            heap_.reset();
            std::memcpy(inline_, tmp, text.size());
        } else {
            auto block = std::make_unique<char[]>(text.size());
            std::memcpy(block.get(), text.data(), text.size());
            heap_ = std::move(block);
        }
        size_ = text.size();
    }

    std::string_view View() const { return {heap_ ? heap_.get() : inline_, size_}; }
    operator std::string_view() const { return View(); }
    std::string str() const { return std::string(View()); }
    operator std::string() const { return str(); }
    const char* data() const { return heap_ ? heap_.get() : inline_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        heap_.reset();
        size_ = 0;
    }

    friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const ShortString& a, const char* b) { return a.View() == std::string_view(b); }
    friend bool operator==(const ShortString& a, const std::string& b) { return a.View() == std::string_view(b); }
    friend auto operator<=>(const ShortString& a, const ShortString& b) { return a.View() <=> b.View(); }

private:
    void MoveFrom(ShortString& other) {
        heap_ = std::move(other.heap_);
        if (!heap_) std::memcpy(inline_, other.inline_, other.size_);
        size_ = other.size_;
        other.size_ = 0;
    }

    std::unique_ptr<char[]> heap_;
    std::size_t size_ = 0;
    char inline_[kInline];
};

}  // namespace records
