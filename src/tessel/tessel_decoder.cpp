#include "tessel/tessel_decoder.h"

#include "records/reader.h"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "tessel/v0_3.h"
#include "tessel/v0_4.h"
#include "tessel/v0_5.h"

namespace Vistrel::Vasta::Tessel {
namespace {

// Reads the root object once: the "version" key picks the records, then the whole
// object is read into the chosen version's Tessel.
class VersionedRoot final : public records::TaggedVisitor {
public:
    records::RecordTarget Select(records::ValueReader& reader, std::optional<std::string_view> tag,
                                 bool keyPresent) override {
        if (!tag) {
            reader.Fail(keyPresent ? "Invalid version: not a string" : "Argument missing: input");
            return {};
        }
        const auto version = TesselVersion::Parse(*tag);
        if (!version) {
            reader.Fail("Invalid version: " + std::string(*tag));
            return {};
        }
        if (version->major == 0 && version->minor == 5) return Make<v0_5::Tessel>(*version);
        if (version->major == 0 && version->minor == 4) return Make<v0_4::Tessel>(*version);
        if (version->major == 0 && version->minor == 3) return Make<v0_3::Tessel>(*version);
        reader.Fail("Unsupported version: " + version->ToString());
        return {};
    }

    std::shared_ptr<ITessel> Take() { return std::move(tessel_); }
    bool Chosen() const { return tessel_ != nullptr; }
    std::size_t AnnotationCount() const { return tessel_->AnnotationCount(); }

    // Reads `piece`, a JSON list of annotations, and appends them to the chosen version's
    // list (nothing is appended when it fails). The first piece also sizes the list for
    // `scale` times its own count (the list's bytes over the piece's), so the list is not
    // left with the spare room of repeated growth.
    std::optional<records::Error> AppendPiece(records::JsonText piece, double scale) {
        return appendPiece_(*tessel_, piece, scale);
    }

    // A null in the list of annotations would reach callers as an annotation that is
    // not there, so the file is refused.
    std::optional<records::Error> NullAnnotation() const { return nullAnnotation_(*tessel_); }

private:
    template <class T>
    records::RecordTarget Make(const TesselVersion& version) {
        auto t = std::make_shared<T>();
        t->parsedVersion = version;
        T* raw = t.get();
        tessel_ = std::move(t);
        nullAnnotation_ = [](const ITessel& tessel) -> std::optional<records::Error> {
            const auto& list = static_cast<const T&>(tessel).annotations;
            for (std::size_t i = 0; i < list.size(); ++i)
                if (!list[i])
                    return records::Error{"Invalid annotation: null instead of an object",
                                          "annotations[" + std::to_string(i) + "]"};
            return std::nullopt;
        };
        appendPiece_ = [](ITessel& tessel, records::JsonText piece, double scale) -> std::optional<records::Error> {
            auto& list = static_cast<T&>(tessel).annotations;
            std::remove_reference_t<decltype(list)> read;
            if (auto error = records::ReadJson(piece, read)) return error;
            if (list.empty()) list.reserve(static_cast<std::size_t>(static_cast<double>(read.size()) * scale * 1.02) + 16);
            list.insert(list.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
            return std::nullopt;
        };
        return {&records::RecordInfoOf<T>(), raw};
    }

    std::shared_ptr<ITessel> tessel_;
    std::optional<records::Error> (*nullAnnotation_)(const ITessel&) = nullptr;
    std::optional<records::Error> (*appendPiece_)(ITessel&, records::JsonText, double) = nullptr;
};

// Where a text splits for DecodeInPieces: the offsets of the top-level "annotations"
// list's brackets and the pieces of its inside, cut after whole elements (the commas
// between pieces belong to no piece).
struct Split {
    std::size_t open = 0, close = 0;
    std::vector<std::pair<std::size_t, std::size_t>> pieces;  // [begin, end)
};

// Deeper texts are left to the whole read, so that no piece reads where the whole would
// fail for depth (a piece's elements sit two levels higher than in the file).
constexpr int kMaxSplitDepth = records::kMaxDepth - 4;

bool Space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsAnnotationsKey(std::string_view key) {
    constexpr std::string_view name = "annotations";
    if (key.size() != name.size()) return false;
    for (std::size_t i = 0; i < key.size(); ++i) {
        char c = key[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != name[i]) return false;
    }
    return true;
}

// One left-to-right pass over the text's tokens (strings with their escapes, brackets,
// commas); nothing else of JSON is checked here: the readers of the pieces check it all.
std::optional<Split> SplitAnnotations(std::string_view t, std::size_t pieceBytes) {
    Split split;
    std::size_t i = 0;
    const std::size_t n = t.size();
    while (i < n && Space(t[i])) ++i;
    if (i == n || t[i] != '{') return std::nullopt;
    int depth = 0, keysLikeAnnotations = 0;
    bool inList = false, rootClosed = false;
    std::size_t pieceBegin = 0;
    for (; i < n; ++i) {
        const char c = t[i];
        if (rootClosed) {
            if (!Space(c)) return std::nullopt;
            continue;
        }
        switch (c) {
            case '"': {
                const std::size_t begin = ++i;
                bool escaped = false;
                while (i < n && t[i] != '"') {
                    if (t[i] == '\\') {
                        escaped = true;
                        ++i;
                    }
                    ++i;
                }
                if (i >= n) return std::nullopt;
                if (depth != 1) break;
                // A top-level key is a string followed by ':'.
                std::size_t k = i + 1;
                while (k < n && Space(t[k])) ++k;
                if (k == n || t[k] != ':') break;
                const std::string_view key = t.substr(begin, i - begin);
                if (escaped) return std::nullopt;  // a key the pass cannot compare
                if (!IsAnnotationsKey(key)) break;
                if (++keysLikeAnnotations > 1 || key != "annotations") return std::nullopt;
                ++k;
                while (k < n && Space(t[k])) ++k;
                if (k == n || t[k] != '[') return std::nullopt;
                split.open = k;
                pieceBegin = k + 1;
                inList = true;
                depth = 2;
                i = k;
                break;
            }
            case '{':
            case '[':
                if (++depth > kMaxSplitDepth) return std::nullopt;
                break;
            case '}':
            case ']':
                if (--depth < 0) return std::nullopt;
                if (inList && depth == 1) {
                    split.close = i;
                    split.pieces.emplace_back(pieceBegin, i);
                    inList = false;
                } else if (depth == 0) {
                    rootClosed = true;
                }
                break;
            case ',':
                if (inList && depth == 2 && i - pieceBegin >= pieceBytes) {
                    split.pieces.emplace_back(pieceBegin, i);
                    pieceBegin = i + 1;
                }
                break;
            default: break;
        }
    }
    if (!rootClosed || keysLikeAnnotations != 1 || split.pieces.empty()) return std::nullopt;
    // Every piece holds something: an empty one would stand for ",," or "[,".
    for (const auto& [begin, end] : split.pieces) {
        std::size_t k = begin;
        while (k < end && Space(t[k])) ++k;
        if (k == end) return std::nullopt;
    }
    return split;
}

// Reads `json` split as `split`; false when any part fails (the caller then reads it whole).
bool ReadPieces(std::string_view json, const Split& split, VersionedRoot& root) {
    std::string buffer;
    // The object with an empty list in place of the annotations.
    buffer.reserve(json.size() - (split.close - split.open - 1) + 64);
    buffer.append(json.substr(0, split.open + 1)).append(json.substr(split.close));
    auto readRoot = [&](records::ValueReader& r) { r.ReadTagged("version", root); };
    if (records::ReadJsonWith(buffer, readRoot) || !root.Chosen() || root.AnnotationCount() != 0) return false;
    for (const auto& [begin, end] : split.pieces) {
        buffer.clear();
        buffer.reserve(end - begin + 2 + 64);
        buffer.push_back('[');
        buffer.append(json.substr(begin, end - begin));
        buffer.push_back(']');
        const double scale = static_cast<double>(split.close - split.open) / static_cast<double>(end - begin + 1);
        if (root.AppendPiece(buffer, scale)) return false;
    }
    return !root.NullAnnotation();
}

records::Result<std::shared_ptr<ITessel>> DecodeWhole(records::JsonText json) {
    VersionedRoot root;
    auto readRoot = [&](records::ValueReader& r) { r.ReadTagged("version", root); };
    auto error = records::ReadJsonWith(json, readRoot);
    if (!error) error = root.NullAnnotation();
    if (error) return records::Result<std::shared_ptr<ITessel>>::Fail(std::move(*error));
    return records::Result<std::shared_ptr<ITessel>>::Ok(root.Take());
}

}  // namespace

records::Result<std::shared_ptr<ITessel>> TesselDecoder::Decode(records::JsonText json) {
    if (json.Text().size() >= kPiecesFrom) return DecodeInPieces(json, kPieceBytes);
    return DecodeWhole(json);
}

records::Result<std::shared_ptr<ITessel>> TesselDecoder::DecodeInPieces(records::JsonText json, std::size_t pieceBytes) {
    if (const auto split = SplitAnnotations(json.Text(), pieceBytes)) {
        VersionedRoot root;
        if (ReadPieces(json.Text(), *split, root)) return records::Result<std::shared_ptr<ITessel>>::Ok(root.Take());
    }
    return DecodeWhole(json);
}

}  // namespace Vistrel::Vasta::Tessel
