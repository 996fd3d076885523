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
    // Whether, within `seconds` of wall time, gpsd accepts clients and lists the replayed
    // device. gpsd listens before gpsfake hands it the device, so a client that came earlier
    // would wait on a daemon with nothing to report.
    bool WaitReady(double seconds);
    // Ends gpsfake and its gpsd (TERM, then KILL after a bounded wait).
    void Kill();
    // What gpsfake and gpsd printed, for failure messages.
    std::string Output() const;

private:
    std::string file_;
    int port_;
    pid_t pid_ = -1;
};

// Writes `nmea` to <dir>/track.nmea, replays it with gpsd on a reserved port (see
// FreeLoopbackPort) and waits until gpsd is ready (WaitReady). gpsfake hands gpsd the device
// through gpsd's control socket as soon as the socket's file exists, which can be a moment
// before gpsd accepts on it; the hand-over then fails without a word and gpsd never gets the
// device (about one start in thirty on a loaded machine). Such a start is ended and a fresh
// one made, three times at most. Null, with `why` saying what each try printed, when none
// gets ready.
std::unique_ptr<GpsFake> StartGpsFake(const std::filesystem::path& dir, const std::string& nmea, std::string& why);

}  // namespace testsupport
