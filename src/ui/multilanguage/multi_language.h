#pragma once
// The application-wide current language and the components that follow it.
//
// The current language is stored as the integer setting "language" (engine::Prefs) and
// read from there on first use. Every enabled component is registered under its Label;
// SetLanguage applies the new language to every registered component, in label order, and
// then raises OnLanguageChanged. A component enabled later applies the current language
// in its enable hook.
//
// Labels are unique among enabled components. A component enabled while its Label is taken
// is not registered (a warning names both objects): it applies the current language at its
// enable like any other but is not updated by later changes, and its disable leaves the
// registered one in place.
//
// Errors (exceptions) while applying a language to one component, or in a handler of
// OnLanguageChanged, are logged at error level and do not stop the others. Main thread only.
#include "engine/assets/cloning.h"
#include "engine/event.h"
#include "engine/object.h"
#include "ui/multilanguage/language_type.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace KestFramework {

// The fields every language component's copies carry (see engine/assets/cloning.h).
struct MultiLanguageFields {
    std::string Label;
    friend bool operator==(const MultiLanguageFields&, const MultiLanguageFields&) = default;
};

class MultiLanguage : public engine::Component, public MultiLanguageFields {
public:
    // The current language; no value until first read or set.
    static inline std::optional<LanguageType> language;
    // The enabled components by Label.
    static inline std::map<std::string, engine::Ref<MultiLanguage>> mutilLanguageItems;

    // Reads the setting on first use (0 when absent).
    static LanguageType Language();
    // Does nothing when the current language already has the value v; otherwise stores and
    // persists it, applies it to the registered components and raises OnLanguageChanged.
    static void SetLanguage(LanguageType v);
    static engine::EventSink<LanguageType> OnLanguageChanged() {
        return engine::EventSink<LanguageType>(onLanguageChanged_);
    }

    using CopiedFields = engine::CopiedStructs<MultiLanguageFields>;

    void OnCreate() override {}
    void OnEnable() override;
    void OnDisable() override;
    // Applies one language to this component's control; a language it has no entry for
    // leaves the control unchanged.
    virtual void OnLanguageSetting(LanguageType type) = 0;

private:
    // Calls OnLanguageSetting, logging an error instead of letting it escape.
    void ApplyLogged(LanguageType type);

    // The label this component was registered under (Label may be edited while enabled).
    std::optional<std::string> registeredAs_;

    static inline engine::Event<LanguageType> onLanguageChanged_;
};

// The first entry of `configs`, in order, whose `language` is `type`; null when none.
template <class Config>
const Config* FindLanguageConfig(const std::vector<Config>& configs, LanguageType type) {
    for (const Config& c : configs)
        if (c.language == type) return &c;
    return nullptr;
}

}  // namespace KestFramework
