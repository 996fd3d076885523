#include "render/png_encoder.h"

#include "fileio/fileio.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <filesystem>
#include <utility>

namespace render {

namespace {

void Append(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void Ignore(png_structp) {}

}  // namespace

std::string EncodePng(const std::uint8_t* rgba, int width, int height, bool bottomUp, std::vector<std::uint8_t>& out) {
    if (width <= 0 || height <= 0) return "an empty picture";
    out.clear();
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png) return "cannot start libpng";
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return "cannot start libpng";
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(height));
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return "libpng could not encode the picture";
    }
    png_set_write_fn(png, &out, Append, Ignore);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, Z_BEST_SPEED);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    const std::size_t stride = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y)
        rows[std::size_t(y)] = const_cast<png_bytep>(rgba + stride * std::size_t(bottomUp ? height - 1 - y : y));
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return {};
}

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
        busy_ = true;
        lock.unlock();
        std::string error = EncodePng(job.rgba.data(), job.width, job.height, job.bottomUp, encoded);
        if (error.empty()) {
            std::error_code ec;
            const auto parent = std::filesystem::path(job.path).parent_path();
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
