// The writing side of hv_records over nlohmann ordered_json: the record templates
// describe the value through ValueWriter, which builds the tree; the tree is dumped
// compact.
#include <charconv>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <vector>

#include "records/writer.h"

namespace records {
namespace {

using Json = nlohmann::ordered_json;

// Copies a JsonValue into a tree node, recursing into containers. The getters are dereferenced
// without a check because the switch has already fixed the kind.
Json ToTree(const JsonValue& v) {
    switch (v.GetKind()) {
        case JsonValue::Kind::Null: return nullptr;
        case JsonValue::Kind::Bool: return *v.GetBool();
        case JsonValue::Kind::Int: return *v.GetInt();
        case JsonValue::Kind::Double: return *v.GetDouble();
        case JsonValue::Kind::String: return std::string(*v.GetString());
        case JsonValue::Kind::Array: {
            Json arr = Json::array();
            for (const auto& item : *v.GetArray()) arr.push_back(ToTree(item));
            return arr;
        }
        case JsonValue::Kind::Object: {
            Json obj = Json::object();
            // Indexing appends a new key and reuses an existing one, so a repeated key would keep
            // its first position and take the last value.
            for (const auto& m : *v.GetObject()) obj[m.key] = ToTree(m.value);
            return obj;
        }
    }
    return nullptr;
}

// Builds the tree from a stream of calls. Begin and End calls must pair up, and inside an object
// Key comes before its value.
class TreeWriter final : public ValueWriter {
public:
    void Null() override { Put(nullptr); }
    void Bool(bool v) override { Put(v); }
    void Int(std::int64_t v) override { Put(v); }
    void Double(double v) override { Put(v); }
    void Float(float v) override {
        // The double nearest to the float's shortest decimal form, so that 0.1f is
        // written as 0.1 rather than 0.10000000149011612.
        char buf[32];
        // The last byte is held back for the terminator that strtod needs and to_chars does not
        // write.
        auto res = std::to_chars(buf, buf + sizeof buf - 1, v);
        *res.ptr = '\0';
        Put(std::strtod(buf, nullptr));
    }
    void String(std::string_view v) override { Put(std::string(v)); }
    void Any(const JsonValue& v) override { Put(ToTree(v)); }
    // Put uses key_ before a nested Key can overwrite it, so one string serves every depth.
    void BeginObject() override { stack_.push_back(Put(Json::object())); }
    void Key(std::string_view key) override { key_.assign(key); }
    void EndObject() override { stack_.pop_back(); }
    void BeginArray() override { stack_.push_back(Put(Json::array())); }
    void EndArray() override { stack_.pop_back(); }

    // A negative indent gives a single line. Invalid UTF-8 becomes U+FFFD, where the default
    // handler would throw.
    std::string Text(int indent) const { return root_.dump(indent, ' ', false, Json::error_handler_t::replace); }

private:
    // Stores the value as the root, under key_ or at the array's end, and returns its place in the
    // tree.
    Json* Put(Json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Json& top = *stack_.back();
        if (top.is_object()) {
            Json& slot = top[key_];
            slot = std::move(value);
            return &slot;
        }
        top.push_back(std::move(value));
        return &top.back();
    }

    Json root_;
    // Open containers, outermost first. The pointers stay valid because only the innermost one
    // grows.
    std::vector<Json*> stack_;
    std::string key_;
};

}  // namespace

std::string detail::WriteText(WriteFn fn, const void* source, int indent) {
    TreeWriter writer;
    fn(writer, source);
    return writer.Text(indent);
}

}  // namespace records
