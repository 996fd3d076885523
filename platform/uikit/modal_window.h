#pragma once
// A modal window: a titled message shown over the interface until closed. The window is
// its own scene object: open means that object is active (activeSelf).
#include "engine/assets/cloning.h"
#include "engine/event.h"
#include "engine/object.h"
#include "engine/ui_links.h"

#include <string>

namespace engine::ui {
class Text;
}

namespace uikit {

// The fields its copies carry, and its links into the window (see engine/assets/cloning.h).
struct ModalWindowFields {
    std::string titleText;
    std::string descriptionText;
    // True: while open the window dims its canvas and takes every press on it, so the user
    // deals with it first. False: a tip shown over the rest that takes only the presses on
    // its own box; the controls around it stay usable.
    bool holdsInterface = true;

    // Raised when the window goes from closed to open, and back.
    engine::Event<> onOpen;
    engine::Event<> onClose;
    friend bool operator==(const ModalWindowFields&, const ModalWindowFields&) = default;
};

struct ModalWindowLinks {
    // Where the texts are shown (optional links into the window).
    engine::ui::Text* titleLabel = nullptr;
    engine::ui::Text* descriptionLabel = nullptr;
};

class ModalWindow : public engine::Component,
                    public ModalWindowFields,
                    public ModalWindowLinks,
                    public engine::Cloneable {
public:
    // Shows the texts and activates the window's object. Opening an open window only
    // refreshes the texts (callers may ask every frame).
    void Open();
    // Deactivates the window's object; closing a closed window does nothing.
    void Close();
    bool isOpen() const;
    // Puts titleText and descriptionText on their labels.
    void UpdateUI();

    void OnCreate() override { links_.Resolve(*gameObject()); }
    using CopiedFields = engine::CopiedStructs<ModalWindowFields>;
    using CopiedLinks = engine::CopiedStructs<ModalWindowLinks>;
    engine::Component* CloneTo(engine::GameObject& target) const override;

private:
    friend class engine::Cloning;
    engine::SubtreeLinks links_;
};

}  // namespace uikit
