#include "engine/input_events.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace engine {
namespace {
// Bounded: with no input system taking them, events must not pile up for a whole run.
constexpr size_t kMaxQueued = 4096;
std::vector<InputEvent> gQueue;

#define HALVANE_INPUT_VALUE(e, name) Type::e,
#define HALVANE_INPUT_NAME(e, name) name,
template <class E>
struct Table;
template <>
struct Table<Key> {
    using Type = Key;
    static constexpr Key values[] = {HALVANE_INPUT_KEYS(HALVANE_INPUT_VALUE)};
    static constexpr std::string_view names[] = {HALVANE_INPUT_KEYS(HALVANE_INPUT_NAME)};
};
template <>
struct Table<MouseButton> {
    using Type = MouseButton;
    static constexpr MouseButton values[] = {HALVANE_INPUT_MOUSE_BUTTONS(HALVANE_INPUT_VALUE)};
    static constexpr std::string_view names[] = {HALVANE_INPUT_MOUSE_BUTTONS(HALVANE_INPUT_NAME)};
};
template <>
struct Table<GamepadButton> {
    using Type = GamepadButton;
    static constexpr GamepadButton values[] = {HALVANE_INPUT_GAMEPAD_BUTTONS(HALVANE_INPUT_VALUE)};
    static constexpr std::string_view names[] = {HALVANE_INPUT_GAMEPAD_BUTTONS(HALVANE_INPUT_NAME)};
};
template <>
struct Table<GamepadAxis> {
    using Type = GamepadAxis;
    static constexpr GamepadAxis values[] = {HALVANE_INPUT_GAMEPAD_AXES(HALVANE_INPUT_VALUE)};
    static constexpr std::string_view names[] = {HALVANE_INPUT_GAMEPAD_AXES(HALVANE_INPUT_NAME)};
};
#undef HALVANE_INPUT_VALUE
#undef HALVANE_INPUT_NAME

// The enumerators count up from zero in table order, so a value indexes its name.
template <class E>
std::string_view Name(E value) {
    const auto i = static_cast<std::size_t>(value);
    return i < std::size(Table<E>::names) ? Table<E>::names[i] : std::string_view{};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}
}  // namespace

std::span<const Key> AllKeys() { return Table<Key>::values; }
std::span<const MouseButton> AllMouseButtons() { return Table<MouseButton>::values; }
std::span<const GamepadButton> AllGamepadButtons() { return Table<GamepadButton>::values; }
std::span<const GamepadAxis> AllGamepadAxes() { return Table<GamepadAxis>::values; }

std::string_view NameOf(Key key) { return Name(key); }
std::string_view NameOf(MouseButton button) { return Name(button); }
std::string_view NameOf(GamepadButton button) { return Name(button); }
std::string_view NameOf(GamepadAxis axis) { return Name(axis); }

std::optional<Key> KeyNamed(std::string_view name) {
    for (std::size_t i = 0; i < std::size(Table<Key>::names); ++i) {
        if (EqualsNoCase(Table<Key>::names[i], name)) return Table<Key>::values[i];
    }
    return std::nullopt;
}

void InputEvents::Push(InputEvent e) {
    if (gQueue.size() >= kMaxQueued) gQueue.erase(gQueue.begin());
    gQueue.push_back(std::move(e));
}
std::vector<InputEvent> InputEvents::Take() { return std::exchange(gQueue, {}); }
size_t InputEvents::pending() { return gQueue.size(); }

}  // namespace engine
