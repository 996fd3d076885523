// halvane-record: prints what a recorded-frame file holds, and makes synthetic walks.
//
//   halvane-record info FILE
//   halvane-record synth --out FILE --label LABEL --block ID:NAME [--block ...]
//                        [--size 640x480] [--fps 6] [--seconds 8] [--format jpeg|grey|i420]
#include "records/guid.h"
#include "arengine/recording.h"
#include "synth.h"

#include "cli/cli.h"
#include <cstdio>
#include <fmt/format.h>
#include <set>

namespace {

// Returns the exit code: 1 when the file does not open, otherwise 0. main runs it for `info`, and
// again on the file `synth` has just written.
int Info(const std::string& file) {
    auto r = vistrel::RecordingReader::Open(file);
    if (!r) {
        std::fprintf(stderr, "halvane-record: %s\n", r.Error().c_str());
        return 1;
    }
    const auto& rec = *r.Value();
    const auto& h = rec.header();
    std::size_t answers = 0;
    // Ground truth is kept per frame, so a block can come back in many of them; the set counts
    // each id once. 48 frames that all hold the same two blocks give 2, not 96.
    std::set<std::string> blocks;
    for (std::size_t i = 0; i < rec.frameCount(); ++i) {
        if (rec.info(i).answer) ++answers;
        for (const auto& b : rec.info(i).groundTruth) blocks.insert(b.id);
    }
    const double seconds = rec.durationNs() * 1e-9;
    fmt::print("recording {}\n", file);
    fmt::print("  version {}, {} {}x{}, intrinsics fx {:g} fy {:g} cx {:g} cy {:g}\n", h.version, vistrel::PixelFormatName(h.pixelFormat),
               h.width, h.height, h.intrinsics.fx, h.intrinsics.fy, h.intrinsics.cx, h.intrinsics.cy);
    fmt::print("  label \"{}\"\n", h.label);
    fmt::print("  frames {}, {} bytes, duration {:.3f} s", rec.frameCount(), rec.fileBytes(), seconds);
    // n frames have n - 1 intervals between them: 48 frames over 47/6 s read 6.0 fps. The test
    // keeps an empty recording away from frameCount() - 1 and a zero duration away from the
    // division.
    if (rec.frameCount() > 1 && seconds > 0) fmt::print(" ({:.1f} fps)", (rec.frameCount() - 1) / seconds);
    fmt::print("\n");
    fmt::print("  ground truth: {}", h.hasGroundTruth ? "yes" : "no");
    if (h.hasGroundTruth) fmt::print(" ({} blocks)", blocks.size());
    fmt::print("\n  recorded answers: {}", h.hasAnswers ? fmt::format("yes ({} of {} frames)", answers, rec.frameCount()) : "no");
    fmt::print("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Inspects recorded-frame files and makes synthetic walks.", "halvane-record"};
    cli::AddVersion(app);
    cli::Verbosity verbosity;
    cli::AddVerbosity(app, verbosity);
    app.footer("Exit codes: 0 done, 1 the file cannot be read or written, 2 a bad option or value.");
    // Exactly one subcommand must be given, so once `info` is ruled out below, `synth` is what
    // remains.
    app.require_subcommand(1);
    std::string infoFile;
    auto* info = app.add_subcommand("info", "print a recording's header, frame count, size, duration and optional parts");
    info->add_option("FILE", infoFile)->required();

    halvane_record::SynthOptions synth;
    std::string out, size = "640x480", format = "jpeg";
    std::vector<std::string> blocks;
    auto* make = app.add_subcommand("synth", "write a synthetic walk past a textured wall, with recorded answers");
    make->add_option("--out", out)->required();
    make->add_option("--label", synth.label);
    make->add_option("--block", blocks, "ID:NAME of a block at the walk's origin (ID a lower-case UUID)")
        ->required()
        ->check([](const std::string& b) {
            // An empty text accepts the value. Without a colon, find() gives npos and substr()
            // takes the whole text, so an ID alone passes too.
            return records::Guid::IsCanonicalText(b.substr(0, b.find(':'))) ? std::string()
                                                          : "the block id '" + b.substr(0, b.find(':')) +
                                                                "' is not a lower-case UUID";
        });
    make->add_option("--size", size, "WIDTHxHEIGHT, each 16 to 4096")->capture_default_str();
    make->add_option("--fps", synth.fps, "frames a second, 1 to 240")->check(CLI::Range(1, 240))->capture_default_str();
    make->add_option("--seconds", synth.seconds, "length of the walk, above 0 and at most 3600")
        ->check(CLI::Range(1e-3, 3600.0))
        ->capture_default_str();
    make->add_option("--format", format)->check(CLI::IsMember({"jpeg", "grey", "i420"}));
    if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;

    if (*info) return Info(infoFile);
    cli::ApplyVerbosity(verbosity);
    char rest = 0;
    // The trailing %c catches text after the height: "640x480" fills two values and passes,
    // "640x480px" fills three and "640" only one, and both are refused.
    if (std::sscanf(size.c_str(), "%dx%d%c", &synth.width, &synth.height, &rest) != 2 || synth.width < 16 ||
        synth.height < 16 || synth.width > 4096 || synth.height > 4096) {
        std::fprintf(stderr, "halvane-record: --size must be WIDTHxHEIGHT, each 16 to 4096\n");
        return 2;
    }
    synth.format = format == "grey" ? vistrel::PixelFormat::Gray
                   : format == "i420" ? vistrel::PixelFormat::I420 : vistrel::PixelFormat::Jpeg;
    for (const auto& b : blocks) {
        // The first colon ends the id, so later ones belong to the name: "ID:a:b" is named "a:b".
        // With no colon the name is empty.
        const auto colon = b.find(':');
        synth.blocks.push_back({b.substr(0, colon), colon == std::string::npos ? "" : b.substr(colon + 1), {}});
    }
    if (auto err = halvane_record::WriteSyntheticWalk(out, synth); !err.empty()) {
        std::fprintf(stderr, "halvane-record: %s\n", err.c_str());
        return 1;
    }
    // Reads the file back, so the summary shows what was really written, and a file that does not
    // open again ends with exit code 1.
    return Info(out);
}
