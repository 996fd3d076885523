// How the visual localizer's cost grows, against the limits of its job, in the same run:
//
// BM_LocalizeScaling: one query's time (a frame localized, all steps) on a street's map
//   built from a mapping path 16 times as long (16 facades) over the time on the map of its
//   first facade alone, the same frames of that facade, interleaved. Counter "growth"
//   (goal <= 1.5), and the Found shares of both ("found_1x", "found_16x").
// BM_LocalizeMatch: the localizer's matching step (retrieval, then its k=2 scan) over a
//   plain k=2 popcount scan of every map descriptor, for the sample plaza's map and the
//   frames of its walks. Counter "ratio" (goal <= 1.2) and "same_best", the share of
//   frame descriptors whose nearest distance both agree on.
// BM_LocalizeThroughput: localization requests per second with 16 clients at once (each
//   its own HTTPS connection, back to back) over one client's, through the cloud on
//   loopback with the visual localizer and its default slots. Counter "scaling" (goal >=
//   0.6 x min(16, cores), given as "goal").
#include <benchmark/benchmark.h>

#include <opencv2/features2d.hpp>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "arengine/recorded_request.h"
#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "binary_index.h"
#include "eval.h"
#include "mapper.h"
#include "plain_scan.h"
#include "refcloud/ref_cloud.h"
#include "support/localization_client.h"
#include "synth.h"
#include "visual_localizer.h"

namespace {

// The frame's features as the localizer finds them (its count and pyramid).
cv::Ptr<cv::ORB> OrbAsTheLocalizer(const cv::Mat& frame) {
    // Default options, as the localizers in these benchmarks are built with no options of their
    // own; the feature count and pyramid must match theirs for the matching figures to mean
    // anything.
    const halvane_place::VisualLocalizerOptions o;
    const auto pyramid = halvane_place::PyramidFor(frame.cols, frame.rows, o);
    return cv::ORB::create(o.orbFeatures, 1.2f, pyramid.levels, 31, pyramid.firstLevel);
}

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Facades in the long street, and also the number of maps built and merged; at 10 m each the
// street is 160 m long.
constexpr int kSegments = 16;

// Facade k of the street: 10 m of its own texture at x = 10 k, with paving before it. Its
// mapping path is the sample plaza's, moved along.
std::string SegmentPlanes(int k) {
    // Each facade is 10 m wide and centred on x, so neighbours meet without a gap: facade 3 spans
    // x = 25 to 35. Its seeds are 103 and 303, and with 16 segments the two seed ranges (100 to
    // 115, 300 to 315) never meet, so no two planes share a texture seed.
    const double x = 10.0 * k;
    // snprintf cuts off what does not fit, which would leave broken JSON: enlarge this when the
    // text below grows.
    char text[640];
    std::snprintf(text, sizeof text,
                  R"({"name": "facade%d", "center": [%.1f, 2, -6], "right": [1, 0, 0], "up": [0, 1, 0], "size": [10, 4],
                      "texture": {"kind": "shapes", "seed": %d, "pixelsPerMetre": 150}},
                     {"name": "paving%d", "center": [%.1f, 0, -3], "right": [1, 0, 0], "up": [0, 0, -1], "size": [10, 10],
                      "texture": {"kind": "shapes", "seed": %d, "pixelsPerMetre": 60, "contrast": 0.5}})",
                  k, x, 100 + k, k, x, 300 + k);
    return text;
}

// The camera goes from x - 3 to x + 3 at 5 m from the facade, steps in to 3.5 m within a second,
// then goes back the other way, so the map sees each part from two distances.
std::string MappingPath(int k) {
    const double x = 10.0 * k;
    char text[640];
    // Starts lie 20 s apart and a path lasts 13 s, so the segments' times do not overlap: segment
    // 0 runs from 1 to 14, segment 1 from 21 to 34. The last ends at 314, before the walk's start
    // at 500.
    std::snprintf(text, sizeof text,
                  R"({"fps": 3, "start": %.1f, "keys": [
                      {"t": 0, "position": [%.1f, 1.6, -1], "lookAt": [%.1f, 1.8, -6]},
                      {"t": 6, "position": [%.1f, 1.6, -1], "lookAt": [%.1f, 1.8, -6]},
                      {"t": 7, "position": [%.1f, 1.5, -2.5], "lookAt": [%.1f, 1.6, -6]},
                      {"t": 13, "position": [%.1f, 1.5, -2.5], "lookAt": [%.1f, 1.6, -6]}]})",
                  1.0 + 20.0 * k, x - 3, x - 1.5, x + 3, x + 1.5, x + 3, x + 2, x - 3, x - 2);
    return text;
}

// A scene of facades `from`..`to` (its neighbours seen at the edges of its views) with the
// mapping path of `path` and the walk along facade 0.
std::string Scene(int from, int to, int path) {
    std::string planes;
    // The comma goes before each plane text but the first, since JSON allows none at the end.
    for (int k = from; k <= to; ++k) planes += (planes.empty() ? "" : ",") + SegmentPlanes(k);
    // Both paths are written into every scene, and the caller picks one by name when it
    // synthesizes a recording. The block's id has to equal the one handed to BuildPlaceMap.
    return R"({"label": "street", "seed": 11,
               "camera": {"width": 480, "height": 360, "fx": 420, "fy": 420, "cx": 240, "cy": 180},
               "jpegQuality": 80, "sky": 200, "planes": [)" +
           planes + R"(],
               "blocks": [{"id": "5c1d0f9e-4e7a-4a51-9d2b-2f0e6a7b8c90", "name": "Street", "position": [0, 0, 0], "rotation": [0, 0, 0, 1]}],
               "paths": {"mapping": )" +
           MappingPath(path) + R"(,
                 "walk": {"fps": 2, "start": 500.0, "keys": [
                   {"t": 0, "position": [-2, 1.55, -1.5], "lookAt": [-0.5, 1.7, -6]},
                   {"t": 8, "position": [2, 1.65, -1.8], "lookAt": [0.8, 1.9, -6]}]}}})";
}

// `sixteen` begins with the very points and views of `one`, and the frames walk along facade 0,
// which both maps hold. What differs between the two is therefore only the map that surrounds the
// answer.
struct Street {
    halvane_place::PlaceMap one, sixteen;
    std::vector<vistrel::LocalizationRequest> frames;
};

// Built once, at the first call, and shared afterwards. If a segment fails, everything stays
// empty; if only the walk fails, the maps are filled but `frames` is empty. Callers check for both
// before use.
const Street& LoadStreet() {
    static const Street street = [] {
        Street s;
        // The process id keeps two runs at the same time out of each other's files.
        const fs::path dir = fs::temp_directory_path() / ("halvane-bench-street-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        // Sized before the workers start: each one writes only the elements it claimed and the
        // vector never reallocates, so no lock is needed.
        std::vector<halvane_place::PlaceMap> maps(kSegments);
        std::vector<std::thread> workers;
        std::atomic<int> next{0};
        std::atomic<bool> failed{false};
        // hardware_concurrency may return 0 when the count is unknown; one worker must still run.
        for (unsigned w = 0; w < std::max(1u, std::thread::hardware_concurrency()); ++w)
            workers.emplace_back([&] {
                // The atomic increment hands each segment to exactly one worker. A worker stops
                // when it draws a number of 16 or more.
                for (int k; (k = next++) < kSegments;) {
                    const fs::path scene = dir / ("scene" + std::to_string(k) + ".json");
                    // Neighbours are clamped at the street's ends: segment 0 gets facades 0 to 1,
                    // segment 5 gets 4 to 6, segment 15 gets 14 to 15. The temporary stream closes
                    // at the end of the statement, so the scene is on disk before it is read
                    // below.
                    std::ofstream(scene) << Scene(std::max(0, k - 1), std::min(kSegments - 1, k + 1), k);
                    const fs::path rec = dir / ("mapping" + std::to_string(k) + ".hvrec");
                    if (!halvane_place::SynthesizeRecording(scene, "mapping", rec)) failed = true;
                    halvane_place::MapperOptions exact;  // a synthetic walk's poses
                    exact.adjustPoses = false;
                    auto map = halvane_place::BuildPlaceMap(rec, {"5c1d0f9e-4e7a-4a51-9d2b-2f0e6a7b8c90"}, exact);
                    // A failure only raises the flag; the other segments still run, and the maps
                    // are dropped after the join.
                    if (!map) failed = true;
                    else maps[static_cast<std::size_t>(k)] = std::move(map).Value();
                }
            });
        // `maps` and `failed` are final only once every worker has ended.
        for (auto& t : workers) t.join();
        if (!failed) {
            s.one = maps[0];
            halvane_place::PlaceMap all = maps[0];
            for (int k = 1; k < kSegments; ++k) {
                const halvane_place::PlaceMap& m = maps[static_cast<std::size_t>(k)];
                // Views refer to points by index into their own map, so appended views must be
                // shifted by the number of points already there. If `all` holds 5,000 points,
                // index 7 of the next map becomes 5,007. Take the offset before the insert, which
                // changes the size.
                const auto offset = static_cast<std::uint32_t>(all.points.size());
                all.points.insert(all.points.end(), m.points.begin(), m.points.end());
                // Copied by value because the indices are rewritten while `m` stays const.
                for (halvane_place::MapView v : m.views) {
                    for (std::uint32_t& i : v.points) i += offset;
                    all.views.push_back(std::move(v));
                }
            }
            s.sixteen = std::move(all);
            const fs::path walk = dir / "walk.hvrec";
            // Scene 0 holds facades 0 and 1, so the walk's frames can show the edge of the
            // neighbour, as the mapping of segment 0 did.
            if (halvane_place::SynthesizeRecording(dir / "scene0.json", "walk", walk)) {
                auto rec = vistrel::RecordingReader::Open(walk).Value();
                for (std::size_t i = 0; i < rec->frameCount(); ++i) s.frames.push_back(vistrel::RecordedRequest(*rec, i).Value());
            }
        }
        // With an error code, a failed clean-up does not throw and lose the finished street.
        std::error_code ec;
        fs::remove_all(dir, ec);
        return s;
    }();
    return street;
}

void BM_LocalizeScaling(benchmark::State& state) {
    const Street& street = LoadStreet();
    if (street.frames.empty() || street.one.points.empty()) {
        state.SkipWithError("the street could not be made");
        return;
    }
    // Both maps go under the same name, so the two calls below differ only in the localizer.
    // Building them is outside the timed loop.
    halvane_place::VisualLocalizer one({{"street", street.one}}), sixteen({{"street", street.sixteen}});
    Clock::duration oneTime{}, sixteenTime{};
    std::size_t i = 0, queries = 0, oneFound = 0, sixteenFound = 0;
    for (auto _ : state) {
        // Wraps round when there are more iterations than frames; both localizers get the same
        // frame.
        const auto& frame = street.frames[i++ % street.frames.size()];
        const auto t0 = Clock::now();
        const auto a = one.Localize("street", frame);
        const auto t1 = Clock::now();
        const auto b = sixteen.Localize("street", frame);
        const auto t2 = Clock::now();
        // t1 closes the first timing and opens the second, so nothing runs untimed between them.
        oneTime += t1 - t0;
        sixteenTime += t2 - t1;
        ++queries;
        oneFound += a.status == vistrel::VastaTrackerLocalizationStatus::Found;
        sixteenFound += b.status == vistrel::VastaTrackerLocalizationStatus::Found;
    }
    const double n = static_cast<double>(queries);
    // Both totals cover the same queries, so their quotient equals that of the means: 500 ms
    // against 600 ms gives 1.2.
    state.counters["growth"] = std::chrono::duration<double>(sixteenTime) / std::chrono::duration<double>(oneTime);
    state.counters["ms_1x"] = std::chrono::duration<double, std::milli>(oneTime).count() / n;
    state.counters["ms_16x"] = std::chrono::duration<double, std::milli>(sixteenTime).count() / n;
    state.counters["found_1x"] = static_cast<double>(oneFound) / n;
    state.counters["found_16x"] = static_cast<double>(sixteenFound) / n;
    state.counters["points_1x"] = static_cast<double>(street.one.points.size());
    state.counters["points_16x"] = static_cast<double>(street.sixteen.points.size());
}
BENCHMARK(BM_LocalizeScaling)->Unit(benchmark::kMillisecond)->Iterations(51);

const std::string kPack = HALVANE_SOURCE_DIR "/assets/SamplePlaces";

std::vector<vistrel::LocalizationRequest> PlazaFrames() {
    std::vector<vistrel::LocalizationRequest> out;
    for (const char* walk : {"near", "far"}) {
        auto rec = vistrel::RecordingReader::Open(kPack + "/Places/plaza/walks/" + walk + ".hvrec").Value();
        for (std::size_t i = 0; i < rec->frameCount(); ++i) out.push_back(vistrel::RecordedRequest(*rec, i).Value());
    }
    return out;
}

void BM_LocalizeMatch(benchmark::State& state) {
    const auto map = halvane_place::ReadPlaceMapAt(kPack + "/Places/plaza/maps").Value();
    // These four lists run in step: entry j of each belongs to the same descriptor, and a point
    // appears once per descriptor. A first point with three descriptors and a second with two give
    // pointOf = 0, 0, 0, 1, 1.
    std::vector<halvane_place::Descriptor> mapDescriptors;
    std::vector<std::array<float, 3>> positions;
    std::vector<bench_place::Bits> plainMap;
    std::vector<int> pointOf;
    for (std::size_t i = 0; i < map.points.size(); ++i) {
        const auto& p = map.points[i];
        for (std::size_t d = 0; d < p.descriptorCount; ++d) {
            mapDescriptors.push_back(halvane_place::DescriptorFromBytes(p.descriptors[d].data()));
            positions.push_back({p.position.x, p.position.y, p.position.z});
            plainMap.push_back(bench_place::BitsOf(p.descriptors[d].data()));
            pointOf.push_back(static_cast<int>(i));
        }
    }
    // Built once, before the loop, so the ratio leaves out the cost of building the index.
    const auto index = halvane_place::RegionIndex::Build(mapDescriptors, positions);
    // The frames' ORB descriptors, as the localizer computes them.
    std::vector<std::vector<halvane_place::Descriptor>> queries;
    // The same descriptors in the plain scan's form, in the same order, so that result q of one
    // scan can be compared with result q of the other.
    std::vector<std::vector<bench_place::Bits>> plainQueries;
    tjhandle tj = tjInitDecompress();
    for (const auto& r : PlazaFrames()) {
        const auto* data = reinterpret_cast<const unsigned char*>(r.jpeg.data());
        cv::Mat grey(r.height, r.width, CV_8UC1);
        // One byte per grey pixel and a freshly made matrix without row padding, so the row pitch
        // equals the width.
        tjDecompress2(tj, data, r.jpeg.size(), grey.data, r.width, r.width, r.height, TJPF_GRAY, 0);
        std::vector<cv::KeyPoint> keypoints;
        cv::Mat d;
        OrbAsTheLocalizer(grey)->detectAndCompute(grey, cv::noArray(), keypoints, d);
        // Added even when a frame yields no descriptors, which keeps both lists at one entry per
        // frame.
        queries.emplace_back();
        plainQueries.emplace_back();
        for (int i = 0; i < d.rows; ++i) {
            queries.back().push_back(halvane_place::DescriptorFromBytes(d.ptr(i)));
            plainQueries.back().push_back(bench_place::BitsOf(d.ptr(i)));
        }
    }
    tjDestroy(tj);
    const halvane_place::VisualLocalizerOptions options;
    Clock::duration ours{}, plain{};
    std::size_t i = 0, compared = 0, same = 0;
    std::vector<halvane_place::TwoNearest> ourOut;
    std::vector<bench_place::PlainMatch> plainOut;
    for (auto _ : state) {
        const std::size_t k = i++ % queries.size();
        const auto t0 = Clock::now();
        // Retrieval counts towards our time: it picks the spans that the scan then reads, whereas
        // the plain scan goes through the whole map.
        const auto spans = index.Retrieve(queries[k], options.retrievalBudget);
        halvane_place::ScanTwoNearest(queries[k], index.entries, index.pointOf, spans, ourOut);
        const auto t1 = Clock::now();
        bench_place::PlainScan(plainQueries[k], plainMap, pointOf, plainOut);
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(ourOut.data());
        benchmark::DoNotOptimize(plainOut.data());
        ours += t1 - t0;
        plain += t2 - t1;
        // Compared after t2, outside both timings. Distances are compared, not points, so a tie
        // between two different points still counts as agreement.
        for (std::size_t q = 0; q < ourOut.size(); ++q) {
            ++compared;
            same += ourOut[q].bestDistance == plainOut[q].bestDistance;
        }
    }
    state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(plain);
    // `i` went up once per iteration, so it is now the number of frames matched.
    state.counters["ours_ms"] = std::chrono::duration<double, std::milli>(ours).count() / static_cast<double>(i);
    state.counters["plain_ms"] = std::chrono::duration<double, std::milli>(plain).count() / static_cast<double>(i);
    state.counters["same_best"] = compared ? static_cast<double>(same) / static_cast<double>(compared) : 0;
}
BENCHMARK(BM_LocalizeMatch)->Unit(benchmark::kMillisecond)->Iterations(68);

// Requests per second of `clients` clients, each sending `each` requests back to back over
// its own kept-alive connection; errors counted.
double RequestsPerSecond(const refcloud::RefCloud& cloud, const refcloud::PlaceCredentials& place,
                         const std::vector<std::string>& bodies, int clients, int each, std::atomic<int>& errors) {
    std::vector<std::thread> threads;
    // Taken before the threads start, so the time includes starting them and setting up their
    // clients.
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            testsupport::LocalizationClient client(cloud, place, 60000);
            for (int r = 0; r < each; ++r) {
                // Clients start seven bodies apart so that they do not all send the same frame at
                // once: with 30 bodies, client 5 begins at 35 % 30 = 5.
                const std::string& body = bodies[static_cast<std::size_t>(c * 7 + r) % bodies.size()];
                const auto reply = client.Post(body);
                // curlCode tells of a failed transfer, status of a reply other than 200; either
                // counts as one error.
                if (reply.curlCode != 0 || reply.status != 200) ++errors;
            }
        });
    for (auto& t : threads) t.join();
    // All requests over the time until the last client ends: 16 clients with 20 each in 4 s give
    // 80 per second.
    return clients * each / std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_LocalizeThroughput(benchmark::State& state) {
    std::vector<std::string> bodies;
    // Encoded beforehand, so the clients spend none of the measured time on it.
    for (const auto& r : PlazaFrames()) bodies.push_back(vistrel::EncodeLocalizationRequestBody(r));
    refcloud::Options options;
    options.packDir = kPack;
    options.keepAliveTimeout = std::chrono::seconds(60);
    refcloud::RefCloud cloud(options);
    cloud.SetLocalizer(std::make_shared<halvane_place::VisualLocalizer>(halvane_place::ReadPackMaps(kPack, {"plaza"}).Value()));
    // The clients send back to back, so the place's minimum interval between requests is set to
    // zero.
    cloud.SetMinRequestInterval("plaza", 0);
    refcloud::PlaceCredentials plaza;
    for (const auto& p : cloud.Places())
        if (p.label == "plaza") plaza = p;
    // Shared by the warm-up and both measured runs, and atomic because the client threads raise it
    // together.
    std::atomic<int> errors{0};
    // Warm: connections, the first TLS handshakes, the localizer's first use.
    RequestsPerSecond(cloud, plaza, bodies, 16, 2, errors);
    double one = 0, sixteen = 0;
    for (auto _ : state) {
        // Assigned, not summed: with more than one iteration only the last would be reported.
        one = RequestsPerSecond(cloud, plaza, bodies, 1, 40, errors);
        sixteen = RequestsPerSecond(cloud, plaza, bodies, 16, 20, errors);
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    state.counters["rps_1"] = one;
    state.counters["rps_16"] = sixteen;
    state.counters["scaling"] = sixteen / one;
    // 8 cores give a goal of 4.8; from 16 cores up it stays at 9.6, as there are only 16 clients.
    state.counters["goal"] = 0.6 * std::min(16u, cores);
    state.counters["errors"] = errors.load();
    // A single failed request, even in the warm-up, marks the run as failed, since a rate that
    // counts failed requests says nothing.
    if (errors.load() > 0) state.SkipWithError("requests failed");
}
// Wall-clock time, because the work happens in other threads while this one waits in join.
BENCHMARK(BM_LocalizeThroughput)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
