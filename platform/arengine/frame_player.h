#pragma once
// Replays a recorded-frame file (recording.h) as a frame source.
//
// Contract:
//   CheckAvailability  available when FilePath names a recording that reads whole and, when
//                      PlaceLabel is set, was not recorded at another place (a recording
//                      without a label passes); else the reason (no file set, cannot open,
//                      cut off, recorded at another place naming both places, ...). The file
//                      is opened once per path and kept. A long recording is indexed on a
//                      worker thread: until it is, the answer is pending (the session waits
//                      for it frame by frame); a short one is indexed at once.
//   Playing            starts when the session assembles the player. Each engine frame the
//                      player hands over the newest recorded frame whose time since the first
//                      recorded frame has come on the engine's unscaled clock (so a manual
//                      clock replays deterministically); frames overtaken within one engine
//                      frame are skipped, not queued. JPEG frames are decoded to grey.
//   The end            without Loop the player stops after the last frame (Finished());
//                      with Loop it starts over, timestamps continuing after the last one.
//   Buffers            frames live in a pool of bufferCapacity buffers; when the app holds
//                      all of them, the due frame is dropped (counted) rather than waited for.
#include "arengine/ar_session.h"
#include "arengine/recording.h"

#include <future>
#include <memory>
#include <string>

namespace vistrel {

class GreyJpegDecoder;


enum class WritablePathType { Absolute = 0, PersistentDataPath = 1 };

class FramePlayer : public FrameSource {
public:
    static constexpr std::string_view kTypeName = "vistrel.FramePlayer";
    // From this many frames on a recording is indexed off the main thread (a ten-minute
    // walk, 18,000 frames, takes around a tenth of a second; a short one well under a
    // millisecond, not worth a frame's wait).
    static constexpr std::uint32_t kIndexOffThreadFrom = 1000;

    std::string FilePath;
    WritablePathType FilePathType = WritablePathType::Absolute;
    bool Loop = false;
    // The place the session is at; empty: any recording plays.
    std::string PlaceLabel;

    FramePlayer();
    ~FramePlayer() override;

    std::string_view TypeName() const override { return kTypeName; }
    bool IsFramePlayer() const override { return true; }
    Availability CheckAvailability() override;
    // The recording's frame size, once a recording is open.
    std::vector<CameraConfiguration> Configurations() const override;

    // The resolved path of the recording (FilePathType applied).
    std::string ResolvedPath() const;
    const RecordingReader* Recording() const { return reader_.get(); }
    bool Finished() const { return finished_; }
    long long FramesEmitted() const { return emitted_; }
    long long FramesSkipped() const { return skipped_; }
    long long FramesDropped() const { return dropped_; }

    // Hands over the next due frame now (the per-frame hook calls this).
    void Tick(double now);
    void OnUpdate() override;

protected:
    Availability OnAssemble() override;
    void OnDisassemble() override;

private:
    bool EmitFrame(std::size_t index);

    void Opened(Result<std::unique_ptr<RecordingReader>> result);

    std::unique_ptr<RecordingReader> reader_;
    std::string openedPath_, openError_;
    std::future<Result<std::unique_ptr<RecordingReader>>> opening_;
    std::unique_ptr<BufferPool> pool_;
    std::string scratch_;
    // Shared once per recording, so handing a frame over allocates nothing.
    std::vector<std::shared_ptr<const std::string>> answers_;
    std::unique_ptr<GreyJpegDecoder> decoder_;
    double start_ = 0;
    std::size_t next_ = 0;
    std::uint64_t loopOffsetNs_ = 0;
    bool finished_ = false;
    long long emitted_ = 0, skipped_ = 0, dropped_ = 0;
};

}  // namespace vistrel
