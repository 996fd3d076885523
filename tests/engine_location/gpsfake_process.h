#pragma once
// A real gpsd on loopback, fed by gpsfake from an NMEA file, for location tests.
// gpsfake runs as a child process (no shell) in a process group of its own, so that it and the
// gpsd it starts are ended together when the object goes.
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace testsupport {

// The full path of a program on PATH or in /usr/sbin, /sbin; empty when there is none.
std::string FindProgram(const std::string& name);
// Why gpsd-backed tests cannot run here (gpsfake or gpsd missing); empty when they can.
std::string GpsfakeMissingReason();
// A TCP port on 127.0.0.1 kept for this process: it stays bound (not listening, with
// SO_REUSEADDR) until the process ends, so that no other test process picks it while a
// test's gpsd, which binds with SO_REUSEADDR too, listens there. (A port that was merely free
// a moment ago could be taken by a parallel test's gpsd, and this test then talked to that
// daemon.) Nothing listens on it until someone does.
int FreeLoopbackPort();

// "$<body>*<checksum>\r\n".
std::string NmeaSentence(std::string_view body);
// One second of a 3D fix at a position (RMC, GGA, GSA), time 12:00:<second> on 2024-03-15.
std::string NmeaFix(double latitude, double longitude, double altitude, int second);
// One second of a 2-D fix at a position: no height in GGA, mode 2 in GSA.
std::string NmeaFix2D(double latitude, double longitude, int second);
// One second without a fix (receiver searching).
std::string NmeaNoFix(int second);

class GpsFake {
public:
    // Replays `nmeaFile` again and again, one sentence every `cycleSeconds`, with gpsd
    // listening on 127.0.0.1:`port`. Output goes to `nmeaFile` + ".out".
    GpsFake(std::string nmeaFile, int port, double cycleSeconds = 0.05);
    ~GpsFake();
    GpsFake(const GpsFake&) = delete;
    GpsFake& operator=(const GpsFake&) = delete;

    bool started() const { return pid_ > 0; }
    int port() const { return port_; }
    // Whether gpsd accepts connections within `seconds` of wall time.
    bool WaitListening(double seconds);
    // Whether gpsd, watched by a client of our own, reports a 2-D or 3-D fix within `seconds`
    // of wall time: the replay reaches the daemon and the daemon makes fixes of it.
    bool WaitFix(double seconds);
    // Ends gpsfake and its gpsd (TERM, then KILL after a bounded wait).
    void Kill();
    // What gpsfake and gpsd printed, for failure messages.
    std::string Output() const;

private:
    std::string file_;
    int port_;
    pid_t pid_ = -1;
};

enum class GpsdReady { Listening, Fix };

// Writes `nmea` to <dir>/track.nmea and replays it with gpsd on a reserved port (see
// FreeLoopbackPort), then waits until gpsd accepts clients and, for `GpsdReady::Fix`, until it
// reports a fix to a client of our own. gpsd fed by gpsfake on a loaded machine has been seen,
// rarely, to take clients and never report a fix; such an instance is ended and a fresh one
// started (three tries), so that a test of our client meets a daemon that works. Null, with
// `why` saying what each try printed, when none gets ready.
std::unique_ptr<GpsFake> StartGpsFake(const std::filesystem::path& dir, const std::string& nmea, GpsdReady ready,
                                      std::string& why);

}  // namespace testsupport
