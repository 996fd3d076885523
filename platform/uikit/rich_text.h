#pragma once
// A text control whose text may carry markup tags (<b>, </i>, <color=#ff0000>, <size=20>,
// ...) that a renderer interprets. Separate from engine::ui::Text: a scene asks for one or
// the other.
#include "engine/assets/instantiate.h"
#include "engine/math.h"
#include "engine/object.h"

#include <string>

namespace uikit {

class RichText : public engine::Component, public engine::Cloneable {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    engine::Color color = engine::Color::White();
    float fontSize = 36;
    // When false the text is shown as written, tags included.
    bool richText = true;

    // What a reader sees: the text without its tags when richText is on. A tag is a '<',
    // an optional '/', then a letter or '#', up to the next '>'; any other '<' is text.
    std::string PlainText() const;

    engine::Component* CloneTo(engine::GameObject& target) const override;

private:
    std::string text_;
};

}  // namespace uikit
