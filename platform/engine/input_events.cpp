/*
 * Keeps a process-wide queue of input events and the tables that tie each input enum value to its
 * name. Push appends, Take empties the queue, and the name lookups read constant tables without
 * touching it. Nothing locks the queue, so Push, Take and pending must be called from one thread
 * or be serialised by their callers.
 */
#include "engine/input_events.h"

#include <algorithm>
#include <cctype>
#include <utility>

namespace engine {
namespace {
// Bounded: with no input system taking them, events must not pile up for a whole run.
constexpr size_t kMaxQueued = 4096;
std::vector<InputEvent> gQueue;

// One table per enum, from its list in the header: the values and their names, in order.
template <class E>
struct Table;
// Written as Type::e because the list is expanded inside Table, where Type stands for whichever
// enum is being built.
#define HALVANE_INPUT_VALUE(e, name) Type::e,
#define HALVANE_INPUT_NAME(e, name) name,
#define HALVANE_INPUT_TABLE(E, LIST)                                              \
    template <>                                                                   \
    struct Table<E> {                                                             \
        using Type = E;                                                           \
        static constexpr E values[] = {LIST(HALVANE_INPUT_VALUE)};                \
        static constexpr std::string_view names[] = {LIST(HALVANE_INPUT_NAME)};   \
    };
HALVANE_INPUT_TABLE(Key, HALVANE_INPUT_KEYS)
HALVANE_INPUT_TABLE(MouseButton, HALVANE_INPUT_MOUSE_BUTTONS)
HALVANE_INPUT_TABLE(GamepadButton, HALVANE_INPUT_GAMEPAD_BUTTONS)
HALVANE_INPUT_TABLE(GamepadAxis, HALVANE_INPUT_GAMEPAD_AXES)
#undef HALVANE_INPUT_TABLE
#undef HALVANE_INPUT_VALUE
#undef HALVANE_INPUT_NAME

// The enumerators count up from zero in table order, so a value indexes its name.
template <class E>
std::string_view Name(E value) {
    // Key::B casts to 1 and finds "B"; a number cast from past the last enumerator gives an empty
    // view instead of reading beyond the table.
    const auto i = static_cast<std::size_t>(value);
    return i < std::size(Table<E>::names) ? Table<E>::names[i] : std::string_view{};
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal is given no end for b. The casts are needed
    // because tolower is undefined for negative char values.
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
    // At the limit the oldest event gives way to the new one, so a late reader sees the latest
    // 4096.
    if (gQueue.size() >= kMaxQueued) gQueue.erase(gQueue.begin());
    gQueue.push_back(std::move(e));
}
std::vector<InputEvent> InputEvents::Take() { return std::exchange(gQueue, {}); }
size_t InputEvents::pending() { return gQueue.size(); }

}  // namespace engine
