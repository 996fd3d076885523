/*
 * Plays a recording back against a clock. CheckAvailability opens the file, OnAssemble prepares
 * the buffers and the decoder, and Tick picks the frame that is due. EmitFrame then reads or
 * decodes that frame into a pooled buffer and passes it on with its recorded pose, time and
 * answer. Tick and OnAssemble share a cursor, next_, and a time origin, start_, which are both
 * reset on assembly. Tick does nothing until the player is assembled.
 */
#include "arengine/frame_upload.h"
#include "arengine/frame_player.h"

#include "engine/application.h"
#include "engine/engine.h"
#include "engine/log.h"

#include <fmt/format.h>
#include <chrono>

namespace vistrel {

// Defined here because the header only declares GreyJpegDecoder: the unique_ptr member needs the
// full type to destroy its object.
FramePlayer::FramePlayer() = default;

// A future from std::async waits in its destructor, so destroying the player while a recording is
// being indexed blocks until the worker is done.
FramePlayer::~FramePlayer() {
}

std::string FramePlayer::ResolvedPath() const {
    if (FilePathType == WritablePathType::PersistentDataPath && !FilePath.empty() && FilePath.front() != '/')
        return engine::Application::persistentDataPath() + "/" + FilePath;
    return FilePath;
}

Availability FramePlayer::CheckAvailability() {
    const std::string path = ResolvedPath();
    if (path.empty()) return Availability::No("no recording set (FilePath is empty)");
    // Entered once per path, failures included: openedPath_ is set first, so a file that did not
    // open is not tried again until the path changes, and openError_ keeps answering for it.
    if (path != openedPath_) {
        openedPath_ = path;
        reader_.reset();
        openError_.clear();
        if (opening_.valid()) opening_.wait();  // a path changed while indexing: that answer is stale
        opening_ = {};
        const std::optional<std::uint32_t> announced = RecordingReader::AnnouncedFrameCount(path);
        // The worker holds its own copy of the path and touches no member; its result is stored by
        // Opened on the calling thread. Without an announced count Open runs at once.
        if (announced && *announced >= kIndexOffThreadFrom)
            opening_ = std::async(std::launch::async, [path] { return RecordingReader::Open(path); });
        else
            Opened(RecordingReader::Open(path));
    }
    if (opening_.valid()) {
        if (opening_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return Availability::Pending("recording " + path + " is being indexed");
        // get() leaves opening_ invalid, so later calls go straight to reader_.
        Opened(opening_.get());
    }
    if (!reader_) return Availability::No(openError_);
    if (reader_->frameCount() == 0) return Availability::No("recording " + path + " has no frames");
    if (const std::string& at = reader_->header().label; !PlaceLabel.empty() && !at.empty() && at != PlaceLabel)
        return Availability::No(fmt::format("the walk {} was recorded at the place \"{}\", not at the picked place \"{}\"",
                                            path, at, PlaceLabel));
    return Availability::Yes();
}

void FramePlayer::Opened(Result<std::unique_ptr<RecordingReader>> result) {
    if (result) reader_ = std::move(result).Value();
    else openError_ = result.Error();
}

std::vector<CameraConfiguration> FramePlayer::Configurations() const {
    if (!reader_) return {};
    return {{reader_->header().width, reader_->header().height}};
}

Availability FramePlayer::OnAssemble() {
    // Success here guarantees an open reader with at least one frame, which Tick relies on when it
    // reads info(0).
    if (Availability a = CheckAvailability(); !a.available) return a;
    const RecordingHeader& h = reader_->header();
    camera_ = CameraParameters(h.width, h.height, h.intrinsics);
    const PixelFormat out = h.pixelFormat == PixelFormat::Jpeg ? PixelFormat::Gray : h.pixelFormat;
    // A pool of capacity 0 could never hand out a buffer, hence at least one. JPEG frames are
    // sized as grey, the form they are decoded to.
    pool_ = std::make_unique<BufferPool>(RawFrameBytes(out, h.width, h.height),
                                         static_cast<std::size_t>(std::max(1, BufferCapacity())));
    if (h.pixelFormat == PixelFormat::Jpeg && !decoder_) decoder_ = std::make_unique<GreyJpegDecoder>();
    answers_.clear();
    for (std::size_t i = 0; i < reader_->frameCount(); ++i) {
        const auto& answer = reader_->info(i).answer;
        answers_.push_back(answer ? std::make_shared<const std::string>(*answer) : nullptr);
    }
    // Frame 0 has due time 0, so it can go out at the first Tick from here on.
    start_ = engine::Time::unscaledTime();
    next_ = 0;
    loopOffsetNs_ = 0;
    finished_ = false;
    engine::Log::Info(fmt::format("=====FramePlayer playing {} ({} frames, {}x{} {})", openedPath_,
                                  reader_->frameCount(), h.width, h.height, PixelFormatName(h.pixelFormat)));
    return Availability::Yes();
}

void FramePlayer::OnDisassemble() { pool_.reset(); }

void FramePlayer::OnUpdate() { Tick(engine::Time::unscaledTime()); }

void FramePlayer::Tick(double now) {
    if (!IsAssembled() || finished_ || !reader_) return;
    const std::uint64_t first = reader_->info(0).timestampNs;
    const double elapsedNs = (now - start_) * 1e9;
    auto dueAt = [&](std::size_t i) { return static_cast<double>(reader_->info(i).timestampNs - first + loopOffsetNs_); };
    if (next_ >= reader_->frameCount() || dueAt(next_) > elapsedNs) return;
    // With frames 33 ms apart, next_ at 1 and 100 ms elapsed, frames 1 to 3 are due: 3 is shown,
    // skipped_ grows by 2 and next_ becomes 4.
    std::size_t newest = next_;
    while (newest + 1 < reader_->frameCount() && dueAt(newest + 1) <= elapsedNs) ++newest;
    skipped_ += static_cast<long long>(newest - next_);
    // Advanced before EmitFrame, whose result is not used: a frame that finds no free buffer or
    // cannot be read is not retried.
    next_ = newest + 1;
    EmitFrame(newest);
    if (next_ >= reader_->frameCount()) {
        if (Loop) {
            // The next round starts one mean frame interval after the last frame.
            const std::uint64_t span = reader_->durationNs();
            // A span of 99 ms over 4 frames gives a step of 33 ms, so the offset grows by 132 ms.
            // A single frame has no interval to divide by and takes 33 ms.
            const std::uint64_t step = reader_->frameCount() > 1 ? span / (reader_->frameCount() - 1) : 33'000'000;
            loopOffsetNs_ += span + step;
            next_ = 0;
        } else {
            finished_ = true;
            engine::Log::Info(fmt::format("=====FramePlayer finished {} ({} frames shown)", openedPath_, emitted_));
        }
    }
}

bool FramePlayer::EmitFrame(std::size_t index) {
    // Taken before any reading, so a frame without a buffer costs no file access or decoding.
    std::shared_ptr<Buffer> buffer = pool_->tryAcquire();
    if (!buffer) {
        ++dropped_;
        return false;
    }
    const RecordingHeader& h = reader_->header();
    bool ok = false;
    if (h.pixelFormat == PixelFormat::Jpeg) {
        // The acquired buffer reports size 0 although its whole capacity is writable; resize
        // afterwards only records the bytes in use. DecodeInto refuses a picture that differs from
        // the header's size, for which the pool's buffers were made.
        ok = reader_->ReadData(index, scratch_).HasValue() && decoder_ &&
             decoder_->DecodeInto(scratch_, h.width, h.height, buffer->data(), nullptr, true);
        ok = ok && buffer->resize(RawFrameBytes(PixelFormat::Gray, h.width, h.height));
    } else {
        ok = reader_->ReadDataInto(index, buffer->data(), buffer->capacity()) && buffer->resize(reader_->dataLength(index));
    }
    if (!ok) {
        ++dropped_;
        engine::Log::Warning(fmt::format("FramePlayer: frame {} of {} could not be read", index, openedPath_));
        return false;
    }
    const RecordedFrameInfo& info = reader_->info(index);
    const PixelFormat format = h.pixelFormat == PixelFormat::Jpeg ? PixelFormat::Gray : h.pixelFormat;
    InputFrame frame = InputFrame::create(Image(std::move(buffer), format, h.width, h.height), *camera_, 0,
                                          info.devicePose, info.tracking);
    // Set in whole nanoseconds, hence the 0 passed to create: seconds in a double would round
    // large timestamps. The offset carries the time on from round to round.
    frame.SetTimestampNs(info.timestampNs + loopOffsetNs_);
    frame.SetIndex(index);
    frame.SetRecordedAnswer(answers_[index]);
    ++emitted_;
    Emit(frame);
    return true;
}

}  // namespace vistrel
