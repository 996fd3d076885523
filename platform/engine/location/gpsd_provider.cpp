/*
 * Runs a worker thread that connects to gpsd, waits for reports in short slices and turns usable
 * ones into LocationInfo, which Poll hands to its caller. The status, newest fix and error text
 * are shared under one mutex, and an atomic flag asks the worker to end. A failure ends the worker
 * but leaves its status and reason for Poll until the next Start.
 */
#include "engine/location/location_provider.h"

#include <gps.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <mutex>
#include <thread>

namespace engine::location_detail {
namespace {

// Reads gpsd's JSON stream through libgps on a thread of its own; the main thread takes the
// newest fix in Poll.
class GpsdProvider : public LocationProvider {
public:
    GpsdProvider(std::string host, std::string port) : host_(std::move(host)), port_(std::move(port)) {}
    // Destroying a thread that is still joinable terminates the program, and the worker uses the
    // members below, so it has to end first.
    ~GpsdProvider() override { Stop(); }

    std::string Name() const override { return "gpsd at " + host_ + ":" + port_; }

    void Start(float) override {
        // Joined before the reset below, so an earlier worker cannot write an old fix or error
        // into the new run.
        Stop();
        {
            std::lock_guard lock(mutex_);
            status_ = LocationServiceStatus::Initializing;
            newest_.reset();
            error_.clear();
        }
        // Stop above left this true; it has to be cleared before the thread starts, or Run would
        // leave its loop at once.
        stop_ = false;
        worker_ = std::thread([this] { Run(); });
    }

    void Stop() override {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
    }

    ProviderReport Poll() override {
        std::lock_guard lock(mutex_);
        ProviderReport report{status_, std::move(newest_), error_};
        // A moved-from optional still holds a value, so without this reset the next poll would
        // report the same fix again.
        newest_.reset();
        return report;
    }

private:
    void Fail(std::string why) {
        // Status and reason change under one lock, so Poll does not see Failed without its text.
        std::lock_guard lock(mutex_);
        status_ = LocationServiceStatus::Failed;
        error_ = std::move(why);
    }

    static float Finite(double v) { return std::isfinite(v) ? static_cast<float>(v) : 0.f; }

    void Publish(const gps_fix_t& fix) {
        LocationInfo info;
        info.latitude = static_cast<float>(fix.latitude);
        info.longitude = static_cast<float>(fix.longitude);
        // A 2-D fix has no height: gpsd may still carry an old or zero altitude in it.
        const double altitude = std::isfinite(fix.altMSL) ? fix.altMSL : fix.altHAE;
        info.hasAltitude = fix.mode >= MODE_3D && std::isfinite(altitude);
        info.altitude = info.hasAltitude ? static_cast<float>(altitude) : 0.f;
        // Without eph the larger of epx and epy is used. fmax ignores a NaN beside a number, so 4
        // and NaN give 4, while two NaNs end as 0.
        info.horizontalAccuracy =
            std::isfinite(fix.eph) ? static_cast<float>(fix.eph) : Finite(std::fmax(fix.epx, fix.epy));
        info.verticalAccuracy = info.hasAltitude ? Finite(fix.epv) : 0.f;
        info.timestamp = fix.time.tv_sec != 0 ? static_cast<double>(fix.time.tv_sec) + fix.time.tv_nsec * 1e-9
                                              : WallClockSeconds();
        // Taken only once info is complete, to keep Poll's wait short. A fix not yet polled is
        // overwritten.
        std::lock_guard lock(mutex_);
        newest_ = info;
        status_ = LocationServiceStatus::Running;
    }

    void Run() {
        gps_data_t data{};
        errno = 0;
        if (gps_open(host_.c_str(), port_.c_str(), &data) != 0) {
            Fail(std::string("the daemon is not reachable: ") + gps_errstr(errno));
            return;
        }
        if (gps_stream(&data, WATCH_ENABLE | WATCH_JSON, nullptr) != 0) {
            Fail(std::string("the daemon refused to stream: ") + gps_errstr(errno));
            gps_close(&data);
            return;
        }
        while (!stop_) {
            // A short wait keeps Stop prompt.
            if (!gps_waiting(&data, 100000)) continue;
            errno = 0;
            if (gps_read(&data, nullptr, 0) == -1) {
                Fail("the connection to the daemon was lost");
                break;
            }
            // Until a report passes this test the status stays Initializing, however long the
            // connection has been up.
            const gps_fix_t& fix = data.fix;
            if ((data.set & LATLON_SET) && fix.mode >= MODE_2D && std::isfinite(fix.latitude) &&
                std::isfinite(fix.longitude))
                Publish(fix);
        }
        gps_close(&data);
    }

    std::string host_, port_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    LocationServiceStatus status_ = LocationServiceStatus::Initializing;
    std::optional<LocationInfo> newest_;
    std::string error_;
};

}  // namespace

std::unique_ptr<LocationProvider> MakeGpsdProvider(std::string host, std::string port) {
    return std::make_unique<GpsdProvider>(std::move(host), std::move(port));
}

}  // namespace engine::location_detail
