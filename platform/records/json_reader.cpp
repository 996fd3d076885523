// The reading side of hv_records over simdjson On-Demand. Each JSON value is offered
// to the record templates through Slot, a ValueReader over one simdjson value; the
// first failure is kept and everything after it is a no-op, so a read unwinds by
// returning, and the key path is collected on the way out.
#include <simdjson.h>

#include <cstring>
#include <string>
#include <vector>

#include "records/reader.h"

namespace records {
namespace {

namespace od = simdjson::ondemand;

struct ReadState {
    bool failed = false;
    std::string message;
    // Path segments from the failing value outwards ("key" or "[3]").
    std::vector<std::string> segments;
    int depth = 0;

    void Fail(std::string text) {
        if (failed) return;
        failed = true;
        message = std::move(text);
    }

    std::string Path() const {
        std::string path;
        for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
            if (!path.empty() && (*it)[0] != '[') path += '.';
            path += *it;
        }
        return path;
    }
};

const char* TypeName(od::json_type t) {
    switch (t) {
        case od::json_type::array: return "an array";
        case od::json_type::object: return "an object";
        case od::json_type::number: return "a number";
        case od::json_type::string: return "a string";
        case od::json_type::boolean: return "a boolean";
        case od::json_type::null: return "null";
    }
    return "an unknown value";
}

std::string MalformedText(simdjson::error_code err) {
    switch (err) {
        case simdjson::EMPTY: return "malformed JSON: the text is empty";
        case simdjson::UTF8_ERROR: return "malformed JSON: the text is not valid UTF-8";
        case simdjson::UNCLOSED_STRING: return "malformed JSON: unclosed string";
        case simdjson::UNESCAPED_CHARS: return "malformed JSON: control character inside a string";
        case simdjson::STRING_ERROR: return "malformed JSON: invalid string escape";
        case simdjson::NUMBER_ERROR: return "malformed JSON: invalid number";
        case simdjson::NUMBER_OUT_OF_RANGE: return "number out of range";
        case simdjson::INCOMPLETE_ARRAY_OR_OBJECT: return "malformed JSON: truncated array or object";
        case simdjson::DEPTH_ERROR: return "malformed JSON: nested too deeply";
        case simdjson::CAPACITY: return "malformed JSON: the text is too large";
        case simdjson::MEMALLOC: return "out of memory while reading JSON";
        default: return std::string("malformed JSON: ") + simdjson::error_message(err);
    }
}

std::string Quote(std::string_view text) {
    constexpr size_t kMax = 40;
    std::string out = "\"";
    out.append(text.substr(0, kMax));
    if (text.size() > kMax) out += "...";
    out += '"';
    return out;
}

template <class V>
class Slot final : public ValueReader {
public:
    Slot(V& value, ReadState& state) : v_(value), s_(state) {}

    bool ConsumeNull() override {
        if (s_.failed) return false;
        bool isNull = false;
        if (v_.is_null().get(isNull) != simdjson::SUCCESS) return false;
        return isNull;
    }

    void ReadBool(bool& out) override {
        if (s_.failed) return;
        bool b = false;
        if (auto err = v_.get_bool().get(b)) return TypeError(err, od::json_type::boolean, "a boolean");
        out = b;
    }

    void ReadInt64(std::int64_t& out) override {
        if (s_.failed) return;
        std::int64_t i = 0;
        if (auto err = v_.get_int64().get(i)) {
            od::number_type kind;
            if (err == simdjson::INCORRECT_TYPE && v_.get_number_type().get(kind) == simdjson::SUCCESS) {
                if (kind == od::number_type::floating_point_number)
                    return s_.Fail("expected an integer, found a floating-point number");
                return s_.Fail("number out of range");
            }
            return TypeError(err, od::json_type::number, "an integer");
        }
        out = i;
    }

    void ReadDouble(double& out) override {
        if (s_.failed) return;
        double d = 0;
        if (auto err = v_.get_double().get(d)) return TypeError(err, od::json_type::number, "a number");
        out = d;
    }

    void ReadString(std::string& out) override {
        if (s_.failed) return;
        if (ConsumeNull()) {
            out.clear();
            return;
        }
        std::string_view sv;
        if (auto err = v_.get_string().get(sv)) return TypeError(err, od::json_type::string, "a string");
        out.assign(sv.data(), sv.size());
    }

    void ReadGuid(Guid& out) override {
        if (s_.failed) return;
        std::string_view sv;
        if (auto err = v_.get_string().get(sv)) return TypeError(err, od::json_type::string, "a GUID string");
        auto g = Guid::Parse(sv);
        if (!g) return s_.Fail("expected a GUID, found " + Quote(sv));
        out = *g;
    }

    void ReadAny(JsonValue& out) override;

    void ReadObject(MemberVisitor& visitor) override {
        if (s_.failed || !Enter()) return;
        od::object obj;
        if (auto err = v_.get_object().get(obj)) {
            TypeError(err, od::json_type::object, "an object");
        } else {
            Members(obj, visitor);
        }
        --s_.depth;
    }

    void ReadArray(ElementVisitor& visitor) override {
        if (s_.failed || !Enter()) return;
        od::array arr;
        if (auto err = v_.get_array().get(arr)) {
            TypeError(err, od::json_type::array, "an array");
        } else {
            size_t index = 0;
            for (auto item : arr) {
                od::value element;
                if (auto err = std::move(item).get(element)) {
                    s_.Fail(MalformedText(err));
                    break;
                }
                Slot<od::value> child(element, s_);
                visitor.OnElement(child);
                if (s_.failed) {
                    s_.segments.push_back("[" + std::to_string(index) + "]");
                    break;
                }
                ++index;
            }
        }
        --s_.depth;
    }

    void ReadTagged(std::string_view tagKey, TaggedVisitor& visitor) override {
        if (s_.failed || !Enter()) return;
        od::object obj;
        if (auto err = v_.get_object().get(obj)) {
            TypeError(err, od::json_type::object, "an object");
            --s_.depth;
            return;
        }
        // First pass: the tag, exact key first, else the first key equal ignoring case.
        // Copied, since the second pass may reuse the parser's string buffer.
        std::optional<std::string> exact, loose;
        bool looseSeen = false;
        for (auto item : obj) {
            od::field field;
            std::string_view key;
            if (auto err = std::move(item).get(field)) { s_.Fail(MalformedText(err)); break; }
            if (auto err = field.unescaped_key().get(key)) { s_.Fail(MalformedText(err)); break; }
            const bool isExact = key == tagKey;
            if (!isExact && (looseSeen || !detail::EqualsIgnoreCase(key, tagKey))) continue;
            std::string_view value;
            std::optional<std::string> tag;
            if (field.value().get_string().get(value) == simdjson::SUCCESS) tag.emplace(value);
            if (isExact) {
                exact = std::move(tag);
                loose.reset();
                looseSeen = false;
                break;
            }
            loose = std::move(tag);
            looseSeen = true;
        }
        if (!s_.failed) {
            if (auto err = obj.reset().error()) s_.Fail(MalformedText(err));
        }
        if (!s_.failed) {
            const std::optional<std::string>& tag = looseSeen ? loose : exact;
            std::optional<std::string_view> tagView;
            if (tag) tagView = *tag;
            if (visitor.Select(*this, tagView)) Members(obj, visitor);
        }
        --s_.depth;
    }

    void Fail(std::string_view message) override { s_.Fail(std::string(message)); }
    bool Failed() const override { return s_.failed; }

private:
    bool Enter() {
        if (++s_.depth > kMaxDepth) {
            s_.Fail("nested deeper than " + std::to_string(kMaxDepth) + " levels");
            --s_.depth;
            return false;
        }
        return true;
    }

    void Members(od::object& obj, MemberVisitor& visitor) {
        for (auto item : obj) {
            od::field field;
            std::string_view key;
            if (auto err = std::move(item).get(field)) { s_.Fail(MalformedText(err)); return; }
            if (auto err = field.unescaped_key().get(key)) { s_.Fail(MalformedText(err)); return; }
            Slot<od::value> child(field.value(), s_);
            visitor.OnMember(key, child);
            if (s_.failed) {
                s_.segments.emplace_back(key);
                return;
            }
        }
    }

    void TypeError(simdjson::error_code err, od::json_type expected, const char* expectedName) {
        od::json_type found;
        if (err == simdjson::INCORRECT_TYPE && v_.type().get(found) == simdjson::SUCCESS) {
            if (found == expected)
                s_.Fail(std::string("malformed ") + TypeName(found));
            else
                s_.Fail(std::string("expected ") + expectedName + ", found " + TypeName(found));
            return;
        }
        s_.Fail(MalformedText(err));
    }

    V& v_;
    ReadState& s_;
};

class AnyObject final : public MemberVisitor {
public:
    explicit AnyObject(JsonValue::Object& out) : out_(out) {}
    void OnMember(std::string_view key, ValueReader& value) override {
        JsonValue item;
        value.ReadAny(item);
        for (auto& [k, v] : out_) {
            if (k == key) {
                v = std::move(item);
                return;
            }
        }
        out_.emplace_back(std::string(key), std::move(item));
    }

private:
    JsonValue::Object& out_;
};

class AnyArray final : public ElementVisitor {
public:
    explicit AnyArray(JsonValue::Array& out) : out_(out) {}
    void OnElement(ValueReader& value) override { value.ReadAny(out_.emplace_back()); }

private:
    JsonValue::Array& out_;
};

template <class V>
void Slot<V>::ReadAny(JsonValue& out) {
    if (s_.failed) return;
    od::json_type t;
    if (auto err = v_.type().get(t)) return s_.Fail(MalformedText(err));
    switch (t) {
        case od::json_type::object: {
            JsonValue::Object members;
            AnyObject visitor(members);
            ReadObject(visitor);
            out = JsonValue(std::move(members));
            return;
        }
        case od::json_type::array: {
            JsonValue::Array items;
            AnyArray visitor(items);
            ReadArray(visitor);
            out = JsonValue(std::move(items));
            return;
        }
        case od::json_type::number: {
            std::int64_t i = 0;
            if (v_.get_int64().get(i) == simdjson::SUCCESS) {
                out = JsonValue(i);
                return;
            }
            double d = 0;
            ReadDouble(d);
            out = JsonValue(d);
            return;
        }
        case od::json_type::string: {
            std::string s;
            ReadString(s);
            out = JsonValue(std::move(s));
            return;
        }
        case od::json_type::boolean: {
            bool b = false;
            ReadBool(b);
            out = JsonValue(b);
            return;
        }
        case od::json_type::null:
            ConsumeNull();
            out = JsonValue();
            return;
    }
}

// One parser and one padded copy of the input per thread, reused so that a large
// file does not pay for fresh buffers on every read. A read that starts while
// another is under way on the same thread (a hook reading nested text) gets its own.
struct ThreadParser {
    od::parser parser;
    std::vector<char> buffer;
    bool busy = false;
};

std::optional<Error> ReadWith(ThreadParser& tp, std::string_view json, detail::ReadFn fn, void* target) {
    tp.busy = true;
    struct Release {
        ThreadParser& tp;
        ~Release() { tp.busy = false; }
    } release{tp};

    const size_t needed = json.size() + simdjson::SIMDJSON_PADDING;
    if (tp.buffer.size() < needed) tp.buffer.resize(needed);
    if (!json.empty()) std::memcpy(tp.buffer.data(), json.data(), json.size());
    std::memset(tp.buffer.data() + json.size(), 0, simdjson::SIMDJSON_PADDING);

    od::document doc;
    if (auto err = tp.parser.iterate(tp.buffer.data(), json.size(), tp.buffer.size()).get(doc))
        return Error{MalformedText(err), {}};

    ReadState state;
    Slot<od::document> root(doc, state);
    fn(root, target);
    // A location inside the text after the root value means there is more.
    if (!state.failed && doc.current_location().error() == simdjson::SUCCESS)
        state.Fail("malformed JSON: unexpected content after the value");
    if (state.failed) return Error{state.message, state.Path()};
    return std::nullopt;
}

}  // namespace

std::optional<Error> detail::ReadText(std::string_view json, ReadFn fn, void* target) {
    thread_local ThreadParser shared;
    if (!shared.busy) return ReadWith(shared, json, fn, target);
    ThreadParser own;
    return ReadWith(own, json, fn, target);
}

}  // namespace records
