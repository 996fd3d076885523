/*
 * Encodes and writes PNG files on one background thread. Submit queues a job under the mutex, Run
 * takes jobs from the front one at a time and leaves each result in done_, and callers collect
 * results with TakeDone or wait with Flush. The mutex guards both queues and both flags, and is
 * released while a job is encoded and written.
 */
#include "render/png_encoder.h"

#include "fileio/fileio.h"
#include "pngenc/pngenc.h"

#include <filesystem>
#include <utility>

namespace render {

PngWriter::PngWriter() : worker_([this] { Run(); }) {}

PngWriter::~PngWriter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

void PngWriter::Submit(std::string tag, std::string path, int width, int height, bool bottomUp,
                       std::vector<std::uint8_t> rgba) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back({std::move(tag), std::move(path), width, height, bottomUp, std::move(rgba)});
    }
    wake_.notify_one();
}

std::vector<PngWriter::Done> PngWriter::TakeDone() {
    std::lock_guard lock(mutex_);
    return std::exchange(done_, {});
}

void PngWriter::Flush() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return jobs_.empty() && !busy_; });
}

void PngWriter::Run() {
    std::vector<std::uint8_t> encoded;
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !jobs_.empty(); });
        if (jobs_.empty()) return;  // stopping, nothing left
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Set before the lock is released: the job has already left jobs_, so without this flag
        // Flush would return while its file is still being written.
        busy_ = true;
        lock.unlock();
        std::string error = pngenc::Encode({job.rgba.data(), job.width, job.height, pngenc::Layout::Rgba, false, job.bottomUp},
                                           encoded, pngenc::Compression::Fast);
        if (error.empty()) {
            std::error_code ec;
            const auto parent = std::filesystem::path(job.path).parent_path();
            // Taking ec keeps a failure here from throwing, which would end the program from this
            // thread.
            if (!parent.empty()) std::filesystem::create_directories(parent, ec);
            error = fileio::WriteFileAtomic(
                job.path, std::string_view(reinterpret_cast<const char*>(encoded.data()), encoded.size()));
        }
        if (!error.empty()) error = "cannot write " + job.path + ": " + error;
        lock.lock();
        done_.push_back({std::move(job.tag), std::move(job.path), std::move(error)});
        busy_ = false;
        if (jobs_.empty()) idle_.notify_all();
    }
}

}  // namespace render
