#pragma once
// A text field of an annotation's Info. Up to kInline characters (a UUID's 36-character
// text, a timestamp) live inside the object; a longer text goes to the heap. It reads,
// converts and compares as a string. An annotation file brings thousands of entities,
// each with its id: one heap allocation per id cost a tenth of building them.
#include <cstddef>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>

namespace vistrel {

class InfoText {
public:
    static constexpr std::size_t kInline = 36;

    InfoText() noexcept {}
    InfoText(std::string_view text) { Assign(text); }
    InfoText(const std::string& text) : InfoText(std::string_view(text)) {}
    InfoText(const char* text) : InfoText(std::string_view(text)) {}
    InfoText(const InfoText& other) : InfoText(other.view()) {}
    InfoText(InfoText&& other) noexcept { Take(other); }

    InfoText& operator=(const InfoText& other) {
        if (this != &other) Assign(other.view());
        return *this;
    }
    InfoText& operator=(InfoText&& other) noexcept {
        if (this != &other) Take(other);
        return *this;
    }
    InfoText& operator=(std::string_view text) { return Assign(text); }
    InfoText& operator=(const std::string& text) { return Assign(text); }
    InfoText& operator=(const char* text) { return Assign(text); }

    InfoText& Assign(std::string_view text) {
        if (!text.empty()) std::memcpy(Overwrite(text.size()), text.data(), text.size());
        else Overwrite(0);
        return *this;
    }
    // Makes the text `size` characters long and returns where to write them (all `size`
    // of them: the old content is not kept).
    char* Overwrite(std::size_t size) {
        if (size <= kInline) {
            long_.reset();
            size_ = static_cast<unsigned char>(size);
            return inline_;
        }
        if (!long_) long_ = std::make_unique<std::string>();
        long_->resize(size);
        size_ = 0;
        return long_->data();
    }

    std::string_view view() const noexcept { return long_ ? std::string_view(*long_) : std::string_view(inline_, size_); }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return str(); }
    const char* data() const noexcept { return view().data(); }
    std::size_t size() const noexcept { return view().size(); }
    bool empty() const noexcept { return size() == 0; }

    // Against anything that reads as a string view (texts, literals, another InfoText).
    template <class T>
        requires std::is_convertible_v<const T&, std::string_view>
    friend bool operator==(const InfoText& a, const T& b) {
        return a.view() == std::string_view(b);
    }
    friend std::ostream& operator<<(std::ostream& out, const InfoText& text) { return out << text.view(); }

private:
    void Take(InfoText& other) noexcept {
        long_ = std::move(other.long_);
        size_ = other.size_;
        std::memcpy(inline_, other.inline_, size_);
        other.size_ = 0;
    }

    char inline_[kInline];
    unsigned char size_ = 0;
    std::unique_ptr<std::string> long_;  // set only for texts longer than kInline
};

}  // namespace vistrel
