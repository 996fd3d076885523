#pragma once
// A string of the size of std::string that keeps up to kInline (31) bytes inside itself
// and only longer texts on the heap; std::string keeps only 15. For fields that are
// short but often longer than 15 bytes, such as ISO-8601 timestamps (20 to 35 bytes),
// read by the thousand from one file: each would otherwise cost an allocation.
//
// Reads as a std::string_view; converts to std::string; compares with any text.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace records {

class ShortString {
public:
    static constexpr std::size_t kInline = 31;

    ShortString() noexcept { buf_[kInline] = 0; }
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
        if (text.size() <= kInline && !IsHeap()) {
            // Nothing to release: one move, which also serves text inside this string.
            MoveSmall(buf_, text.data(), text.size());
            buf_[kInline] = static_cast<char>(text.size());
            return;
        }
        if (text.size() <= kInline) {
            char tmp[kInline];
            if (!text.empty()) std::memcpy(tmp, text.data(), text.size());
            Release();
            if (!text.empty()) std::memcpy(buf_, tmp, text.size());
            buf_[kInline] = static_cast<char>(text.size());
            return;
        }
        char* block = new char[text.size()];
        std::memcpy(block, text.data(), text.size());
        Release();
        const Heap heap{block, text.size()};
        std::memcpy(buf_, &heap, sizeof heap);
        buf_[kInline] = static_cast<char>(kHeap);
    }

    std::string_view View() const {
        if (IsHeap()) {
            const Heap heap = GetHeap();
            return {heap.data, heap.size};
        }
        return {buf_, static_cast<unsigned char>(buf_[kInline])};
    }
    operator std::string_view() const { return View(); }
    std::string str() const { return std::string(View()); }
    operator std::string() const { return str(); }
    const char* data() const { return View().data(); }
    std::size_t size() const { return View().size(); }
    bool empty() const { return buf_[kInline] == 0; }
    void clear() { Release(); }

    friend bool operator==(const ShortString& a, const ShortString& b) { return a.View() == b.View(); }
    friend bool operator==(const ShortString& a, std::string_view b) { return a.View() == b; }
    friend bool operator==(const ShortString& a, const char* b) { return a.View() == std::string_view(b); }
    friend bool operator==(const ShortString& a, const std::string& b) { return a.View() == std::string_view(b); }
    friend auto operator<=>(const ShortString& a, const ShortString& b) { return a.View() <=> b.View(); }

private:
    static constexpr unsigned char kHeap = 0xFF;
    struct Heap {
        char* data;
        std::size_t size;
    };

    // Moves n <= kInline bytes as two overlapping fixed-size pieces, both read before
    // either is written (so `from` may overlap `to`): no call for texts this short.
    static void MoveSmall(char* to, const char* from, std::size_t n) {
        auto pieces = [&](auto width) {
            constexpr std::size_t w = sizeof(width);
            decltype(width) head, tail;
            std::memcpy(&head, from, w);
            std::memcpy(&tail, from + n - w, w);
            std::memcpy(to, &head, w);
            std::memcpy(to + n - w, &tail, w);
        };
        struct Bytes16 {
            char b[16];
        };
        if (n >= 16) return pieces(Bytes16{});
        if (n >= 8) return pieces(std::uint64_t{});
        if (n >= 4) return pieces(std::uint32_t{});
        if (n >= 2) return pieces(std::uint16_t{});
        if (n == 1) to[0] = from[0];
    }

    bool IsHeap() const { return static_cast<unsigned char>(buf_[kInline]) == kHeap; }
    Heap GetHeap() const {
        Heap heap;
        std::memcpy(&heap, buf_, sizeof heap);
        return heap;
    }
    void Release() {
        if (IsHeap()) delete[] GetHeap().data;
        buf_[kInline] = 0;
    }
    void Steal(ShortString& other) {
        std::memcpy(buf_, other.buf_, sizeof buf_);
        other.buf_[kInline] = 0;
    }

    // Inline: the text in buf_[0..n), n in buf_[kInline]. Heap: a Heap record at the
    // start, kHeap in buf_[kInline].
    alignas(8) char buf_[kInline + 1];
};

}  // namespace records
