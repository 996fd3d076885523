#include "eval.h"

#include "arengine/localization_protocol.h"
#include "arengine/recording.h"
#include "visual_localizer.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace halvane_place {

namespace {

double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const double pos = q * static_cast<double>(v.size() - 1);
    const std::size_t lo = static_cast<std::size_t>(std::floor(pos)), hi = static_cast<std::size_t>(std::ceil(pos));
    return v[lo] + (v[hi] - v[lo]) * (pos - static_cast<double>(lo));
}

bool InView(const PlaceMap& map, const vistrel::Pose& cameraFromBlock, const vistrel::RecordingHeader& h) {
    int inside = 0;
    const auto& in = h.intrinsics;
    for (const MapPoint& p : map.points) {
        const engine::Vector3 c = cameraFromBlock.position + cameraFromBlock.rotation * p.position;
        if (c.z < 0.1f) continue;
        const double u = in.fx * c.x / c.z + in.cx, v = in.cy - in.fy * c.y / c.z;
        if (u >= 0 && v >= 0 && u < h.width && v < h.height && ++inside >= kInViewPoints) return true;
    }
    return false;
}

}  // namespace

vistrel::Result<vistrel::LocalizationRequest> FrameRequest(const vistrel::RecordingReader& rec, std::size_t index) {
    vistrel::LocalizationRequest request;
    const auto& info = rec.info(index);
    request.timestampNs = info.timestampNs;
    request.width = rec.header().width;
    request.height = rec.header().height;
    request.intrinsics = rec.header().intrinsics;
    request.devicePose = info.devicePose;
    request.tracking = static_cast<int>(info.tracking);
    if (auto r = rec.ReadData(index, request.jpeg); !r) return vistrel::Result<vistrel::LocalizationRequest>::Fail(r.Error());
    return vistrel::Result<vistrel::LocalizationRequest>::Ok(std::move(request));
}

vistrel::Result<EvalResult> Evaluate(const std::filesystem::path& recording, const std::vector<PlaceMap>& maps,
                                     const std::optional<std::filesystem::path>& answersOut) {
    using R = vistrel::Result<EvalResult>;
    auto opened = vistrel::RecordingReader::Open(recording);
    if (!opened) return R::Fail(opened.Error());
    const vistrel::RecordingReader& rec = *opened.Value();
    const auto& h = rec.header();
    if (!h.hasGroundTruth) return R::Fail(recording.string() + ": the recording has no ground-truth block poses");
    if (h.pixelFormat != vistrel::PixelFormat::Jpeg) return R::Fail(recording.string() + ": only JPEG recordings can be evaluated");
    const std::string place = h.label.empty() ? "place" : h.label;
    VisualLocalizer localizer({{place, maps}});
    std::unique_ptr<vistrel::RecordingWriter> writer;
    if (answersOut) {
        vistrel::RecordingHeader out = h;
        out.hasAnswers = true;
        auto w = vistrel::RecordingWriter::Create(*answersOut, out);
        if (!w) return R::Fail(w.Error());
        writer = std::move(w).Value();
    }
    EvalResult result;
    std::vector<double> positionErrors, rotationErrors;
    for (std::size_t i = 0; i < rec.frameCount(); ++i) {
        const auto& info = rec.info(i);
        auto request = FrameRequest(rec, i);
        if (!request) return R::Fail(request.Error());
        vistrel::LocalizationAnswer answer;
        try {
            answer = localizer.Localize(place, request.Value());
        } catch (const std::exception& e) {
            return R::Fail(recording.string() + ": frame " + std::to_string(i) + ": " + e.what());
        }
        FrameResult frame;
        frame.timestampNs = info.timestampNs;
        frame.status = std::string(vistrel::StatusName(answer.status));
        frame.message = answer.errorMessage;
        for (const auto& truth : info.groundTruth) {
            FrameBlockResult b;
            b.blockId = truth.id;
            const auto map = std::find_if(maps.begin(), maps.end(), [&](const PlaceMap& m) { return m.blockId == truth.id; });
            const vistrel::Pose trueCameraFromBlock = vistrel::Compose(vistrel::Inverse(info.devicePose), truth.pose);
            b.inView = map != maps.end() && InView(*map, trueCameraFromBlock, h);
            const auto found = std::find_if(answer.blocks.begin(), answer.blocks.end(),
                                            [&](const vistrel::LocalizedBlock& lb) { return lb.id == truth.id; });
            if (found != answer.blocks.end()) {
                const vistrel::Pose seen = vistrel::Compose(info.devicePose, found->cameraFromBlock);
                b.positionErrorM = glm::length(seen.position - truth.pose.position);
                const float w = std::fabs(glm::dot(seen.rotation, truth.pose.rotation));
                b.rotationErrorDeg = 2 * std::acos(std::min(1.f, w)) * 180 / 3.14159265358979;
                const bool right = b.positionErrorM <= kFalsePositionM && b.rotationErrorDeg <= kFalseRotationDeg;
                b.found = right && b.inView;
                if (!b.found) ++result.totals.falseFound;
                if (b.inView) {
                    positionErrors.push_back(b.positionErrorM);
                    rotationErrors.push_back(b.rotationErrorDeg);
                }
            }
            if (b.inView) ++result.totals.framesInView;
            if (b.found) ++result.totals.found;
            frame.blocks.push_back(b);
        }
        // A Found block the ground truth does not know is wrong too.
        for (const auto& lb : answer.blocks)
            if (std::none_of(info.groundTruth.begin(), info.groundTruth.end(), [&](const auto& t) { return t.id == lb.id; }))
                ++result.totals.falseFound;
        result.frames.push_back(std::move(frame));
        if (writer) {
            vistrel::RecordedFrameInfo withAnswer = info;
            // Answer times depend on the machine; a fixed figure keeps the file reproducible.
            answer.calculationDuration = 0.05;
            withAnswer.answer = vistrel::EncodeLocalizationAnswer(answer);
            if (auto r = writer->Append(withAnswer, request.Value().jpeg); !r) return R::Fail(r.Error());
        }
    }
    if (writer)
        if (auto r = writer->Finish(); !r) return R::Fail(r.Error());
    auto& t = result.totals;
    t.frames = static_cast<int>(rec.frameCount());
    t.successRate = t.framesInView ? static_cast<double>(t.found) / t.framesInView : 0;
    t.medianPositionErrorM = Percentile(positionErrors, 0.5);
    t.p95PositionErrorM = Percentile(positionErrors, 0.95);
    t.medianRotationErrorDeg = Percentile(rotationErrors, 0.5);
    return R::Ok(std::move(result));
}

std::string EvalJson(const EvalResult& r) {
    nlohmann::ordered_json frames = nlohmann::ordered_json::array();
    for (const auto& f : r.frames) {
        nlohmann::ordered_json blocks = nlohmann::ordered_json::array();
        for (const auto& b : f.blocks)
            blocks.push_back({{"id", b.blockId}, {"inView", b.inView}, {"found", b.found},
                              {"positionErrorM", b.positionErrorM}, {"rotationErrorDeg", b.rotationErrorDeg}});
        frames.push_back({{"timestamp", f.timestampNs}, {"status", f.status}, {"message", f.message}, {"blocks", blocks}});
    }
    const auto& t = r.totals;
    nlohmann::ordered_json out = {{"frames", frames},
                                  {"totals",
                                   {{"frames", t.frames},
                                    {"framesInView", t.framesInView},
                                    {"found", t.found},
                                    {"falseFound", t.falseFound},
                                    {"successRate", t.successRate},
                                    {"medianPositionErrorM", t.medianPositionErrorM},
                                    {"p95PositionErrorM", t.p95PositionErrorM},
                                    {"medianRotationErrorDeg", t.medianRotationErrorDeg}}}};
    return out.dump(2) + "\n";
}

std::string EvalText(const EvalResult& r) {
    std::string out;
    for (const auto& f : r.frames) {
        out += fmt::format("{:.3f} s {}", f.timestampNs / 1e9, f.status);
        for (const auto& b : f.blocks) {
            out += fmt::format("  {} {}", b.blockId, b.inView ? "in view" : "out of view");
            if (b.positionErrorM > 0 || b.found) out += fmt::format(" {:.3f} m {:.2f} deg{}", b.positionErrorM, b.rotationErrorDeg, b.found ? "" : " WRONG");
        }
        if (!f.message.empty()) out += "  (" + f.message + ")";
        out += "\n";
    }
    const auto& t = r.totals;
    out += fmt::format(
        "frames {}, block in view {}, found {}, false found {}, success {:.1f} %, position error median {:.3f} m p95 {:.3f} m, "
        "rotation error median {:.2f} deg\n",
        t.frames, t.framesInView, t.found, t.falseFound, 100 * t.successRate, t.medianPositionErrorM, t.p95PositionErrorM,
        t.medianRotationErrorDeg);
    return out;
}

}  // namespace halvane_place
