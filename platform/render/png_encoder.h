#pragma once
// The writer that encodes screenshots off the main thread (with pngenc, at its fast
// compression): encoding a 1280x720 screenshot can cost a frame or more, so the main thread
// only reads the pixels back and hands them over.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace render {

// One worker thread; jobs are encoded and written (atomically) in the order given.
class PngWriter {
public:
    struct Done {
        std::string tag;   // the caller's, handed back
        std::string path;
        std::string error;  // "" when the file is written
    };
    PngWriter();
    ~PngWriter();  // finishes every job first
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    void Submit(std::string tag, std::string path, int width, int height, bool bottomUp, std::vector<std::uint8_t> rgba);
    // The jobs finished since the last call, in submission order (the caller's thread).
    std::vector<Done> TakeDone();
    // Waits until every submitted job is finished.
    void Flush();

private:
    struct Job {
        std::string tag, path;
        int width = 0, height = 0;
        bool bottomUp = false;
        std::vector<std::uint8_t> rgba;
    };
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Job> jobs_;
    std::vector<Done> done_;
    bool busy_ = false, stop_ = false;
    std::thread worker_;
};

}  // namespace render
