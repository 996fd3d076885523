/*
 * Keeps a window's open state solely in its object's active flag: Open and Close flip it and then
 * raise their event, so listeners already see the new isOpen().
 */
#include "uikit/modal_window.h"

#include "engine/ui.h"

namespace uikit {

void ModalWindow::Open() {
    // Comes before the early return so that an open window gets changed texts too.
    UpdateUI();
    if (isOpen()) return;
    gameObject()->SetActive(true);
    onOpen.Invoke();
}

void ModalWindow::Close() {
    if (!isOpen()) return;
    gameObject()->SetActive(false);
    onClose.Invoke();
}

bool ModalWindow::isOpen() const { return gameObject()->activeSelf(); }

void ModalWindow::UpdateUI() {
    links_.Resolve(*gameObject());
    if (titleLabel) titleLabel->SetText(titleText);
    if (descriptionLabel) descriptionLabel->SetText(descriptionText);
}

// Out of line: remembering a link needs the linked control's complete type.
engine::Component* ModalWindow::CloneTo(engine::GameObject& target) const { return engine::Cloning::Copy(*this, target); }

}  // namespace uikit
