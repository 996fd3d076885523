#pragma once
// A text control whose text may carry markup tags (<b>, </i>, <color=#ff0000>, <size=20>,
// ...) that a renderer interprets. Separate from engine::ui::Text: a scene asks for one or
// the other.
#include "engine/assets/cloning.h"
#include "engine/math.h"
#include "engine/object.h"

#include <string>

namespace uikit {

// The fields its copies carry (see engine/assets/cloning.h).
struct RichTextFields {
    engine::Color color = engine::Color::White();
    float fontSize = 36;
    // When false the text is shown as written, tags included.
    bool richText = true;
    friend bool operator==(const RichTextFields&, const RichTextFields&) = default;

protected:
    std::string text_;
};

class RichText : public engine::Component, public RichTextFields, public engine::Cloneable {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    // What a reader sees: the text without its tags when richText is on. A tag is a '<',
    // an optional '/', then a letter or '#', up to the next '>'; any other '<' is text.
    std::string PlainText() const;

    using CopiedFields = engine::CopiedStructs<RichTextFields>;
    engine::Component* CloneTo(engine::GameObject& target) const override { return engine::Cloning::Copy(*this, target); }
};

}  // namespace uikit
