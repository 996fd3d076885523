#pragma once
// What the four language components share: each takes one control from its own object when
// it is created, puts the value of the current language's entry on that control, and is
// copied with its label and entries when its object is instantiated. A component names its
// control field (`Control()`) and says how a value goes onto the control (`Apply`).
#include "engine/assets/instantiate.h"
#include "ui/multilanguage/multi_language.h"

namespace KestFramework {

template <class Self, class Base>
class LanguageComponent : public Base, public engine::Cloneable {
public:
    void OnCreate() override;
    void OnLanguageSetting(LanguageType type) override;
    engine::Component* CloneTo(engine::GameObject& target) const override;
};

}  // namespace KestFramework
