#pragma once
// The members of LanguageComponent; included by the components' own sources only, which
// instantiate it for their component (the headers declare that with `extern template`).
#include "ui/multilanguage/language_component.h"

#include <type_traits>

namespace KestFramework {

template <class Self, class Base>
void LanguageComponent<Self, Base>::OnCreate() {
    auto& self = static_cast<Self&>(*this);
    using Control = std::remove_pointer_t<std::remove_reference_t<decltype(self.Control())>>;
    self.Control() = this->template GetComponent<Control>();
}

template <class Self, class Base>
void LanguageComponent<Self, Base>::OnLanguageSetting(LanguageType type) {
    auto& self = static_cast<Self&>(*this);
    const auto* config = FindLanguageConfig(this->textLanguageConfig, type);
    if (config != nullptr && self.Control() != nullptr) self.Apply(*config);
}

template <class Self, class Base>
engine::Component* LanguageComponent<Self, Base>::CloneTo(engine::GameObject& target) const {
    // The control is not copied: the copy takes its own object's at creation.
    return engine::Cloning::Copy(static_cast<const Self&>(*this), target);
}

}  // namespace KestFramework
