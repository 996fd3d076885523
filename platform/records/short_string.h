#pragma once
// A string of the size of std::string that keeps up to kInline (30) bytes inside itself
// and only longer texts on the heap; std::string keeps only 15. For fields that are
// short but often longer than 15 bytes, such as ISO-8601 timestamps (20 to 35 bytes),
// read by the thousand from one file: each would otherwise cost an allocation.
//
// Reads as a std::string_view; converts to std::string; compares with any text.
#include <compare>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace records {

class ShortString {
public:
    static constexpr std::size_t kInline = 30;

    ShortString() noexcept { tag_ = 0; }
    ShortString(std::string_view text) : ShortString() { Assign(text); }
    ShortString(const char* text) : ShortString(std::string_view(text)) {}
    ShortString(const std::string& text) : ShortString(std::string_view(text)) {}
    ShortString(const ShortString& other) : ShortString() { Assign(other.View()); }
    ShortString(ShortString&& other) noexcept : ShortString() { Steal(other); }
    ~ShortString() { Release(); }

    ShortString& operator=(const ShortString& other) {
        if (this != &other) Assign(other.View());
        return *this;
    }
    ShortString& operator=(ShortString&& other) noexcept {
        if (this != &other) {
            Release();
            Steal(other);
        }
        return *this;
    }
    ShortString& operator=(std::string_view text) {
        Assign(text);
        return *this;
    }
    ShortString& operator=(const char* text) { return *this = std::string_view(text); }
    ShortString& operator=(const std::string& text) { return *this = std::string_view(text); }

    // `text` may point into this string.
    void Assign(std::string_view text) {
        if (text.size() <= kInline) {
            char tmp[kInline];
            if (!text.empty()) std::memcpy(tmp, text.data(), text.size());
            Release();
            if (!text.empty()) std::memcpy(u_.inline_, tmp, text.size());
            tag_ = static_cast<unsigned char>(text.size());
            return;
        }
        char* block = new char[text.size()];
        std::memcpy(block, text.data(), text.size());
        Release();
        u_.heap = {block, text.size()};
        tag_ = kHeap;
    }

    std::string_view View() const {
        return tag_ == kHeap ? std::string_view(u_.heap.data, u_.heap.size) : std::string_view(u_.inline_, tag_);
    }
    operator std::string_view() const { return View(); }
    std::string str() const { return std::string(View()); }
    operator std::string() const { return str(); }
    const char* data() const { return View().data(); }
    std::size_t size() const { return View().size(); }
    bool empty() const { return tag_ == 0; }
    void clear() {
        Release();
        tag_ = 0;
    }

    friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const ShortString& a, const char* b) { return a.View() == std::string_view(b); }
    friend bool operator==(const ShortString& a, const std::string& b) { return a.View() == std::string_view(b); }
    friend auto operator<=>(const ShortString& a, const ShortString& b) { return a.View() <=> b.View(); }

private:
    static constexpr unsigned char kHeap = 0xFF;

    void Release() {
        if (tag_ == kHeap) delete[] u_.heap.data;
        tag_ = 0;
    }
    void Steal(ShortString& other) {
        u_ = other.u_;
        tag_ = other.tag_;
        other.tag_ = 0;
    }

    union Storage {
        char inline_[kInline + 1];
        struct {
            char* data;
            std::size_t size;
        } heap;
    } u_;
    unsigned char tag_;  // inline length, or kHeap
};

}  // namespace records
