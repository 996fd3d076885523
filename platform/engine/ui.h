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
#include "engine/assets/cloning.h"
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

// The fields of each control that its copies carry (see assets/cloning.h).
struct TextFields {
    Color color = Color::White();
    int fontSize = 14;
    friend bool operator==(const TextFields&, const TextFields&) = default;

protected:
    std::string text_;
};

class Text : public Component, public TextFields, public Cloneable {
public:
    const std::string& text() const { return text_; }
    void SetText(std::string text) { text_ = std::move(text); }

    using CopiedFields = CopiedStructs<TextFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

struct ImageFields {
    Color color = Color::White();
    bool preserveAspect = false;
    friend bool operator==(const ImageFields&, const ImageFields&) = default;

protected:
    std::shared_ptr<Sprite> sprite_;
};

class Image : public Component, public ImageFields, public Cloneable {
public:
    // Null shows a plain rectangle of `color`.
    const std::shared_ptr<Sprite>& sprite() const { return sprite_; }
    void SetSprite(std::shared_ptr<Sprite> sprite) { sprite_ = std::move(sprite); }

    using CopiedFields = CopiedStructs<ImageFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

struct SelectableFields {
    bool interactable = true;
    friend bool operator==(const SelectableFields&, const SelectableFields&) = default;
};

// Not cloneable itself: the controls deriving from it are, with these fields first.
class Selectable : public Component, public SelectableFields {
public:
    // Interactable, and active and enabled.
    bool IsInteractable() const { return interactable && isActiveAndEnabled(); }

    using CopiedFields = CopiedStructs<SelectableFields>;
};

struct ButtonFields {
    Event<> onClick;
    friend bool operator==(const ButtonFields&, const ButtonFields&) = default;
};

class Button : public Selectable, public ButtonFields, public Cloneable {
public:
    // The scripted user's press: raises onClick when IsInteractable(), else does nothing.
    void Click();

    using CopiedFields = Selectable::CopiedFields::With<ButtonFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

struct SliderFields {
    float minValue = 0;
    float maxValue = 1;
    Event<float> onValueChanged;
    friend bool operator==(const SliderFields&, const SliderFields&) = default;

protected:
    float value_ = 0;
};

class Slider : public Selectable, public SliderFields, public Cloneable {
public:
    float value() const { return value_; }
    // Clamped to [minValue, maxValue]; raises onValueChanged when the clamped value differs.
    void SetValue(float v);
    void SetValueWithoutNotify(float v);

    using CopiedFields = Selectable::CopiedFields::With<SliderFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }

private:
    float Clamp(float v) const;
};

struct ToggleFields {
    Event<bool> onValueChanged;
    friend bool operator==(const ToggleFields&, const ToggleFields&) = default;

protected:
    bool isOn_ = false;
};

class Toggle : public Selectable, public ToggleFields, public Cloneable {
public:
    bool isOn() const { return isOn_; }
    // Raises onValueChanged with the new value when it differs.
    void SetIsOn(bool on);
    void SetIsOnWithoutNotify(bool on) { isOn_ = on; }
    // The scripted user's press: flips isOn when IsInteractable(), else does nothing.
    void Click();

    using CopiedFields = Selectable::CopiedFields::With<ToggleFields>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }
};

struct DropdownFields {
    struct OptionData {
        std::string text;
        std::shared_ptr<Sprite> image;
        friend bool operator==(const OptionData&, const OptionData&) = default;
    };

    // Editing the list directly is allowed; call RefreshShownValue afterwards.
    std::vector<OptionData> options;
    Event<int> onValueChanged;
    friend bool operator==(const DropdownFields&, const DropdownFields&) = default;

protected:
    int value_ = 0;
};

struct DropdownLinks {
    // Shows the selected option's text when set (optional; a link, not owned).
    Text* captionText = nullptr;
};

// A drop-down list of options, one of them selected by index.
class Dropdown : public Selectable, public DropdownFields, public DropdownLinks, public Cloneable {
public:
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
    using CopiedFields = Selectable::CopiedFields::With<DropdownFields>;
    using CopiedLinks = CopiedStructs<DropdownLinks>;
    Component* CloneTo(GameObject& target) const override { return Cloning::Copy(*this, target); }

private:
    friend class engine::Cloning;
    int Clamp(int index) const;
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
