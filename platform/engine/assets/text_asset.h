#pragma once
// A named object holding a text (a downloaded or packaged text file).
#include "engine/object.h"

#include <cstdint>
#include <span>
#include <string>

namespace engine {

class TextAsset final : public Object {
public:
    explicit TextAsset(std::string text, std::string name = {}) : text_(std::move(text)) { SetName(std::move(name)); }

    // The text, bytes unchanged (UTF-8 is not validated); "" once unloaded.
    const std::string& text() const { return text_; }
    std::span<const std::uint8_t> bytes() const {
        return {reinterpret_cast<const std::uint8_t*>(text_.data()), text_.size()};
    }

private:
    friend class Resources;
    std::string text_;
};

}  // namespace engine
