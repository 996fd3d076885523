#include "tessel/tessel_decoder.h"

#include "records/reader.h"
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
        return {&records::RecordInfoOf<T>(), raw};
    }

    std::shared_ptr<ITessel> tessel_;
    std::optional<records::Error> (*nullAnnotation_)(const ITessel&) = nullptr;
};

}  // namespace

records::Result<std::shared_ptr<ITessel>> TesselDecoder::Decode(records::JsonText json) {
    VersionedRoot root;
    auto readRoot = [&](records::ValueReader& r) { r.ReadTagged("version", root); };
    auto error = records::ReadJsonWith(json, readRoot);
    if (!error) error = root.NullAnnotation();
    if (error) return records::Result<std::shared_ptr<ITessel>>::Fail(std::move(*error));
    return records::Result<std::shared_ptr<ITessel>>::Ok(root.Take());
}

}  // namespace Vistrel::Vasta::Tessel
