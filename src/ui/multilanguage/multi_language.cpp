/*
 * Keeps one current language and pushes it to components. Enabling a component claims its label in
 * the shared map and applies the language at once; SetLanguage stores the new value, walks that
 * map and then raises the event; disabling gives the label back.
 */
#include "ui/multilanguage/multi_language.h"

#include "engine/log.h"
#include "engine/prefs.h"

#include <exception>

namespace KestFramework {

namespace {
constexpr const char* kLanguageKey = "language";

std::string Describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}
}  // namespace

LanguageType MultiLanguage::Language() {
    if (!language) language = static_cast<LanguageType>(engine::Prefs::GetInt(kLanguageKey, 0));
    return *language;
}

void MultiLanguage::SetLanguage(LanguageType v) {
    // Compares with the cached value only: before the first read or set the cache is empty, so
    // even the value already stored is written and applied.
    if (language && *language == v) return;
    // Set before the walk, so a component enabled during it reads the new language in its
    // OnEnable.
    language = v;
    engine::Prefs::SetInt(kLanguageKey, static_cast<int>(v));

    // A component may enable or disable others while it applies the language; walk a
    // snapshot and skip whatever has left the map or is gone by the time it is reached.
    std::vector<std::pair<std::string, engine::Ref<MultiLanguage>>> items(mutilLanguageItems.begin(),
                                                                           mutilLanguageItems.end());
    for (const auto& [label, ref] : items) {
        MultiLanguage* item = ref.get();
        if (item == nullptr || !item->IsAlive()) continue;
        const auto it = mutilLanguageItems.find(label);
        // The label may have passed to another component meanwhile; that one took the language in
        // its own OnEnable.
        if (it == mutilLanguageItems.end() || it->second.get() != item) continue;
        item->ApplyLogged(v);
    }

    try {
        onLanguageChanged_.Invoke(v);
    } catch (...) {
        engine::Log::Error("MultiLanguage.Language OnLanguageChanged error: " + Describe(std::current_exception()));
    }
}

void MultiLanguage::ApplyLogged(LanguageType type) {
    try {
        OnLanguageSetting(type);
    } catch (...) {
        engine::Log::Error("MultiLanguage.OnLanguageSetting error: " + Label + " (" + gameObject()->name() +
                           "): " + Describe(std::current_exception()));
    }
}

void MultiLanguage::OnEnable() {
    const auto [it, added] = mutilLanguageItems.try_emplace(Label, this);
    if (added) {
        registeredAs_ = Label;
    } else {
        MultiLanguage* other = it->second.get();
        // An entry whose component is gone or no longer alive does not hold its label; the
        // newcomer takes it over.
        if (other == nullptr || !other->IsAlive() || other == this) {
            it->second = this;
            registeredAs_ = Label;
        } else {
            engine::Log::Warning("MultiLanguage.OnEnable: label \"" + Label + "\" of " + gameObject()->name() +
                                 " is already registered by " + other->gameObject()->name() +
                                 "; this one does not follow language changes");
        }
    }
    ApplyLogged(Language());
}

void MultiLanguage::OnDisable() {
    if (!registeredAs_) return;
    // Looks up the label used at registration: a component registered as "a" and since relabelled
    // "b" still removes "a". The entry is erased only if it still refers to this component, as
    // another may have taken it over.
    const auto it = mutilLanguageItems.find(*registeredAs_);
    if (it != mutilLanguageItems.end() && it->second.get() == this) mutilLanguageItems.erase(it);
    registeredAs_.reset();
}

}  // namespace KestFramework
