#pragma once
// The framework's JSON seam: the framework reads and writes records through whichever
// helper the application installs (the application's helper applies its own reading rules).
// Records are handed over type-erased; the templates below build the handle.
#include "records/json.h"

#include <optional>
#include <string>
#include <string_view>

namespace appfw {

struct JsonRecord {
    void* object;
    // Reads text into the object; returns an error text, empty on success.
    std::string (*read)(void* object, std::string_view text);
    std::string (*write)(const void* object);
};

class IJsonHelper {
public:
    virtual ~IJsonHelper() = default;
    virtual std::string ToJson(const JsonRecord& record) = 0;
    // Returns an error text, empty on success.
    virtual std::string ToObject(const JsonRecord& record, std::string_view text) = 0;
};

class Json {
public:
    // The helper is not owned; null restores the built-in one (the records rules).
    static void SetJsonHelper(IJsonHelper* helper);

    template <class T> static std::string ToJson(const T& value) { return Helper().ToJson(Handle(const_cast<T&>(value))); }
    // Empty with `error` set when the text does not read as a T.
    template <class T> static std::optional<T> ToObject(std::string_view text, std::string* error = nullptr) {
        T value{};
        std::string e = Helper().ToObject(Handle(value), text);
        if (!e.empty()) {
            if (error) *error = std::move(e);
            return std::nullopt;
        }
        return value;
    }

    template <class T> static JsonRecord Handle(T& value) {
        return JsonRecord{&value,
                          [](void* o, std::string_view text) -> std::string {
                              auto err = records::ReadJson(text, *static_cast<T*>(o));
                              return err ? err->Text() : std::string();
                          },
                          [](const void* o) { return records::ToJson(*static_cast<const T*>(o)); }};
    }

private:
    static IJsonHelper& Helper();
};

}  // namespace appfw
