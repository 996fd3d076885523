#include "uikit/modal_window.h"

#include "engine/ui.h"

namespace uikit {

void ModalWindow::Open() {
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

engine::Component* ModalWindow::CloneTo(engine::GameObject& target) const {
    auto* c = target.AddComponent<ModalWindow>();
    c->titleText = titleText;
    c->descriptionText = descriptionText;
    c->holdsInterface = holdsInterface;
    c->onOpen = onOpen;
    c->onClose = onClose;
    c->links_.Remember(*this, titleLabel, &c->titleLabel);
    c->links_.Remember(*this, descriptionLabel, &c->descriptionLabel);
    return c;
}

}  // namespace uikit
