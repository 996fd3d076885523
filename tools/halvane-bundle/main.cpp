// halvane-bundle: lists what a glb asset bundle offers, so that content authors can check
// asset names against annotation names and contents-configuration labels before upload.
//
//   halvane-bundle list FILE [--json]   assets with their hierarchy and counts
// A file that does not read as a bundle gets one line on stderr and exit code 1.
#include "bundle_listing.h"

#include "cli/cli.h"

#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

int List(const std::string& file, bool json) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::cerr << "halvane-bundle: " << file << ": cannot open the file\n";
        return 1;
    }
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        std::cerr << "halvane-bundle: " << file << ": cannot read the file\n";
        return 1;
    }
    const bundletool::BundleListing listing = bundletool::ListBundle(bytes);
    if (!listing.error.empty()) {
        std::cerr << "halvane-bundle: " << file << ": " << listing.error << "\n";
        return 1;
    }
    std::cout << (json ? bundletool::FormatJson(file, listing) : bundletool::FormatText(file, listing));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists the assets of a glb bundle as the viewer reads it.", "halvane-bundle"};
    cli::AddVersion(app);
    cli::Verbosity verbosity;
    cli::AddVerbosity(app, verbosity);
    app.footer("Exit codes: 0 listed, 1 the file cannot be read or is not a valid glb, 2 a bad option.");
    app.require_subcommand(1);
    std::string file;
    bool json = false;
    auto* list = app.add_subcommand("list", "Print the bundle's assets (named top-level nodes) with their hierarchy "
                                            "and their mesh, material and texture counts");
    list->add_option("FILE", file, "bundle file (.glb)")->required();
    list->add_flag("--json", json, "print JSON instead of text");
    if (const int code = cli::Parse(app, argc, argv); code >= 0) return code;
    cli::ApplyVerbosity(verbosity);
    return List(file, json);
}
