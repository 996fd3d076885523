#pragma once
// Data-bearing UI controls. They hold what a renderer would draw and what a scripted user
// reads or drives; they draw nothing themselves.
//
// Controls a user operates derive from Selectable. The scripted user's operations (Click,
// Pick) act only when the control is interactable and active and enabled, as a pointer
// can only press what is shown and pressable; the programmatic setters (SetValue, SetIsOn)
// act whatever the state, as code may change a hidden control.
//
// Value-changed events follow engine::Event's rules and are raised only when the value
// actually changes; the ...WithoutNotify setters raise nothing. Copies made by
// Instantiate carry the fields and the listeners of their events.
#include "engine/assets/instantiate.h"
#include "engine/event.h"
#include "engine/math.h"
#include "engine/object.h"
#include "engine/ui_links.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace engine {
class Sprite;
}

namespace engine::ui {

class Text : public Component, public Cloneable {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }
    Color color = Color::White();
    int fontSize = 14;

    Component* CloneTo(GameObject& target) const override;

private:
    std::string text_;
};

class Image : public Component, public Cloneable {
public:
    Color color = Color::White();
    // Null shows a plain rectangle of `color`.
    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }
    bool preserveAspect = false;

    Component* CloneTo(GameObject& target) const override;

private:
    std::shared_ptr<Sprite> sprite_;
};

class Selectable : public Component {
public:
    bool interactable = true;
    // Interactable, and active and enabled.
    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }
};

class Button : public Selectable, public Cloneable {
public:
    Event<> onClick;
    // The scripted user's press: raises onClick when IsInteractable(), else does nothing.
    void Click();

    Component* CloneTo(GameObject& target) const override;

protected:
    void CopyButtonTo(Button& copy) const;
};

class Slider : public Selectable, public Cloneable {
public:
    float value() const { return value_; }
    // Clamped to [minValue, maxValue]; raises onValueChanged when the clamped value differs.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);
    float minValue = 0;
    float maxValue = 1;
    Event<float> onValueChanged;

    Component* CloneTo(GameObject& target) const override;

private:
    float Clamp(float v) const;
    float value_ = 0;
};

class Toggle : public Selectable, public Cloneable {
public:
    bool isOn() const { return isOn_; }
    // Raises onValueChanged with the new value when it differs.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
    Event<bool> onValueChanged;
    // The scripted user's press: flips isOn when IsInteractable(), else does nothing.
    void Click();

    Component* CloneTo(GameObject& target) const override;

private:
    bool isOn_ = false;
};

// A drop-down list of options, one of them selected by index.
class Dropdown : public Selectable, public Cloneable {
public:
    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
    };

    // Editing the list directly is allowed; call RefreshShownValue afterwards.
    std::vector<OptionData> options;
    // Shows the selected option's text when set (optional; a link, not owned).
    Text* captionText = nullptr;
    Event<int> onValueChanged;

    int value() const { return value_; }
    // Clamped to the options (0 when there are none); refreshes the caption; raises
    // onValueChanged with the new index when it differs.
    void SetValue(int index);
    void SetValueWithoutNotify(int index);
    // Appends options and refreshes the caption; the selected index stays.
    void AddOptions(const std::vector<std::string>& texts);
    void AddOptions(const std::vector<OptionData>& more);
    // Removes every option; the selection becomes 0 without a notification.
    void ClearOptions();
    // Puts the selected option's text on captionText ("" when the index is out of range).
    void RefreshShownValue();
    // The scripted user's choice of an entry: SetValue when IsInteractable(), else nothing.
    void Pick(int index);
    // The shown option's text, "" when none.
    std::string SelectedText() const;

    void OnCreate() override { links_.Resolve(*gameObject()); }
    Component* CloneTo(GameObject& target) const override;

private:
    int Clamp(int index) const;
    int value_ = 0;
    SubtreeLinks links_;
};

// A list of many rows of one height of which only the rows in view have objects. Whoever
// draws it lays it out as `rowCount` rows, each as tall as its first active child, scrolls
// it, and before drawing asks onRows(first, count) for the rows it is about to show when
// they are not the ones shown; the list's active children then stand, in order, for rows
// firstRow, firstRow + 1, ... The owner keeps the children and firstRow; the drawer keeps
// the rest, in canvas units, as of the last frame drawn.
class RowList : public Component {
public:
    int rowCount = 0;
    int firstRow = 0;
    std::function<void(int first, int count)> onRows;
    float offset = 0;      // how far the rows are scrolled
    float viewHeight = 0;  // the height the rows are shown in
    float rowStride = 0;   // a row's height and the gap below it
};

}  // namespace engine::ui

namespace engine {

// Holds what a sound player needs; the desktop build plays nothing.
class AudioSource : public Component {
public:
    bool loop = false;
    bool playOnAwake = true;
    std::string clip;
    bool isPlaying() const { return playing_; }
    void Play() { playing_ = true; }
    void Stop() { playing_ = false; }
    void OnCreate() override {
        if (playOnAwake && !clip.empty()) playing_ = true;
    }

private:
    bool playing_ = false;
};

}  // namespace engine
