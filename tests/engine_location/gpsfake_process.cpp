/*
 * Spawns gpsfake to replay NMEA text into a real gpsd, and builds the sentences it replays.
 * StartGpsFake ties the steps together: it writes the log to disk, reserves a port, has a GpsFake
 * start the child, then asks gpsd over TCP for its devices until one is listed, beginning again on
 * another port when that fails. The members share pid_: a positive value is a child still to be
 * reaped, and -1 means there is nothing to wait for or signal. The child's output goes to a file
 * beside the log, so it can still be read after the child has ended.
 */
#include "engine_location/gpsfake_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace testsupport {
namespace {

// PATH entries keep their order and come before the two sbin folders, so a program found on PATH
// wins. With PATH unset only the sbin folders remain.
std::vector<std::string> SearchPath() {
    std::vector<std::string> dirs;
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "");
    for (std::string dir; std::getline(ss, dir, ':');)
        if (!dir.empty()) dirs.push_back(dir);
    dirs.push_back("/usr/sbin");
    dirs.push_back("/sbin");
    return dirs;
}

// Seconds on the steady clock, so setting the system time does not move a deadline. Only
// differences between two calls mean anything.
double Now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// ddmm.mmmm (or dddmm.mmmm) and the hemisphere letter.
std::string NmeaAngle(double degrees, int degreeDigits, char positive, char negative) {
    // The sign is carried by the letter alone. Example: 48.1173 with two digits gives whole 48 and
    // 0.1173 * 60 = 7.038 minutes, printed as "4807.0380,N".
    const double a = std::fabs(degrees);
    int whole = static_cast<int>(a);
    double minutes = (a - whole) * 60.0;
    // From here on four decimals would round the minutes up to "60.0000", which is not a valid
    // minute value, so the carry goes into the degrees.
    if (minutes >= 59.99995) {
        whole += 1;
        minutes = 0;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%0*d%07.4f,%c", degreeDigits, whole, minutes, degrees < 0 ? negative : positive);
    return text;
}

// A connected socket to 127.0.0.1:port, or -1.
int Connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    ::close(fd);
    return -1;
}

// Asks gpsd for its devices on a fresh connection and reads the answer's DEVICES line
// (within `seconds`); whether it lists one.
bool ListsADevice(int port, double seconds) {
    const int fd = Connect(port);
    if (fd < 0) return false;
    const std::string ask = "?DEVICES;\n";
    bool listed = false, answered = false;
    // MSG_NOSIGNAL turns a connection closed by the daemon into a failed send; otherwise SIGPIPE
    // could end the whole test process.
    if (::send(fd, ask.data(), ask.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(ask.size())) {
        const double deadline = Now() + seconds;
        std::string pending;
        while (!answered && Now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            // Short waits let the loop look at the deadline about ten times a second. A timeout or
            // an interrupted poll just goes round again.
            if (::poll(&p, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            pending.append(chunk, static_cast<size_t>(n));
            // TCP may split or join lines, so only complete ones are examined and the rest waits
            // in pending for the next chunk. Lines of another class are skipped. The erase runs
            // after the body, when the view into pending is no longer used.
            for (size_t end; !answered && (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
                const std::string_view line = std::string_view(pending).substr(0, end);
                answered = line.find("\"class\":\"DEVICES\"") != std::string_view::npos;
                // An empty device list counts as an answer but has no path, so the result is false
                // and WaitReady asks again.
                listed = answered && line.find("\"path\"") != std::string_view::npos;
            }
        }
    }
    ::close(fd);
    return listed;
}

}  // namespace

std::string FindProgram(const std::string& name) {
    for (const std::string& dir : SearchPath()) {
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

std::string GpsfakeMissingReason() {
    if (FindProgram("gpsfake").empty()) return "gpsfake is not installed (package gpsd-clients)";
    if (FindProgram("gpsd").empty()) return "gpsd is not installed (package gpsd)";
    return {};
}

int FreeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    // This has to be set before bind, or gpsd could not bind the same port later.
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // Port 0 lets the kernel choose a free port; getsockname then overwrites addr with the choice.
    addr.sin_port = 0;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    // Held until exit (a few per test process): the reservation is the point.
    return ntohs(addr.sin_port);
}

std::string NmeaSentence(std::string_view body) {
    // The checksum is the XOR of the bytes between "$" and "*", as two hex digits. For the body
    // "AB", 0x41 ^ 0x42 = 0x03 gives "$AB*03".
    unsigned char sum = 0;
    for (char c : body) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + std::string(body) + tail;
}

std::string NmeaFix(double latitude, double longitude, double altitude, int second) {
    char time[16];
    // Seconds wrap within one fixed minute: 75 gives "120015.00", so a log longer than a minute
    // repeats its times.
    std::snprintf(time, sizeof time, "1200%02d.00", second % 60);
    const std::string lat = NmeaAngle(latitude, 2, 'N', 'S');
    const std::string lon = NmeaAngle(longitude, 3, 'E', 'W');
    char alt[32];
    std::snprintf(alt, sizeof alt, "%.1f", altitude);
    return NmeaSentence(std::string("GPRMC,") + time + ",A," + lat + "," + lon + ",0.0,0.0,150324,,,A") +
           NmeaSentence(std::string("GPGGA,") + time + "," + lat + "," + lon + ",1,08,0.9," + alt + ",M,46.9,M,,") +
           NmeaSentence("GPGSA,A,3,04,05,09,12,24,25,29,31,,,,,1.8,0.9,1.5");
}

std::string NmeaFix2D(double latitude, double longitude, int second) {
    char time[16];
    std::snprintf(time, sizeof time, "1200%02d.00", second % 60);
    const std::string lat = NmeaAngle(latitude, 2, 'N', 'S');
    const std::string lon = NmeaAngle(longitude, 3, 'E', 'W');
    // The height fields are left empty, since a zero there would be read as a real height.
    return NmeaSentence(std::string("GPRMC,") + time + ",A," + lat + "," + lon + ",0.0,0.0,150324,,,A") +
           NmeaSentence(std::string("GPGGA,") + time + "," + lat + "," + lon + ",1,03,2.1,,,,,,") +
           NmeaSentence("GPGSA,A,2,04,05,09,,,,,,,,,,2.3,2.1,");
}

std::string NmeaNoFix(int second) {
    char time[16];
    std::snprintf(time, sizeof time, "1200%02d.00", second % 60);
    return NmeaSentence(std::string("GPRMC,") + time + ",V,,,,,,,150324,,,N") +
           NmeaSentence(std::string("GPGGA,") + time + ",,,,,0,00,99.9,,,,,,") +
           NmeaSentence("GPGSA,A,1,,,,,,,,,,,,,99.9,99.9,99.9");
}

// Failure does not throw: pid_ stays -1 and started() returns false.
GpsFake::GpsFake(std::string nmeaFile, int port, double cycleSeconds) : file_(std::move(nmeaFile)), port_(port) {
    const std::string program = FindProgram("gpsfake");
    if (program.empty() || port <= 0) return;
    const std::string out = file_ + ".out";
    const std::string portText = std::to_string(port);
    char cycle[32];
    std::snprintf(cycle, sizeof cycle, "%.3f", cycleSeconds);
    // -q: quiet; -c: delay between sentences; no -1, so the file loops until we end it;
    // -n: gpsd reads the fake receiver from its start instead of when the first client
    // watches, so a loaded machine does not stretch the device's activation into the test.
    std::vector<std::string> args = {program, "-q", "-n", "-P", portText, "-c", cycle, file_};
    // These pointers refer into args, which must stay alive and unchanged until the spawn. The
    // same holds for envp and env.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // gpsfake starts gpsd by name: make sure the sbin folders are searched.
    std::vector<std::string> env;
    bool havePath = false;
    // The child gets an edited copy, so the test process's own environment stays as it is.
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        if (entry.rfind("PATH=", 0) == 0) {
            entry += ":/usr/sbin:/sbin";
            havePath = true;
        }
        env.push_back(std::move(entry));
    }
    if (!havePath) env.push_back("PATH=/usr/bin:/bin:/usr/sbin:/sbin");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The actions run in the order added: stdout is opened first and stderr then duplicates it, so
    // both share one file offset and do not overwrite each other.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child's pid its group id, which is why Kill can signal -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data()) == 0) pid_ = pid;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
}

GpsFake::~GpsFake() { Kill(); }

std::unique_ptr<GpsFake> StartGpsFake(const std::filesystem::path& dir, const std::string& nmea, std::string& why) {
    const std::string file = (dir / "track.nmea").string();
    // The temporary stream is closed at the end of this statement, so the log is complete on disk
    // before gpsfake opens it.
    std::ofstream(file, std::ios::binary) << nmea;
    why.clear();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        const int port = FreeLoopbackPort();
        if (port <= 0) {
            why += "no loopback port to be had";
            return nullptr;
        }
        auto fake = std::make_unique<GpsFake>(file, port);
        if (!fake->started()) {
            why += "gpsfake did not start";
            return nullptr;
        }
        // A safety net for a starved machine: a working start is ready in a second or two.
        if (fake->WaitReady(40)) return fake;
        fake->Kill();
        const std::string told = "try " + std::to_string(attempt) +
                                 ": gpsd did not list the replayed device; gpsfake printed:\n" + fake->Output();
        std::fprintf(stderr, "%s\n", told.c_str());  // in the test's log even when a later try works
        // The text of failed tries stays in why even when a later try succeeds, so callers must
        // test the returned pointer, not why.
        why += told + "\n";
    }
    return nullptr;
}

bool GpsFake::WaitReady(double seconds) {
    if (pid_ <= 0) return false;
    const double deadline = Now() + seconds;
    while (Now() < deadline) {
        int status = 0;
        // This call has also reaped the child, so its pid may be reused; clearing pid_ keeps Kill
        // from signalling a stranger.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {  // gpsfake gave up
            pid_ = -1;
            return false;
        }
        // Passing the time that is left keeps one slow probe from running far past the overall
        // deadline.
        if (ListsADevice(port_, deadline - Now())) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

void GpsFake::Kill() {
    if (pid_ <= 0) return;
    // pid_ is cleared first, so a second call, such as the destructor's after an explicit Kill,
    // returns at once.
    const pid_t pid = std::exchange(pid_, -1);
    ::kill(-pid, SIGTERM);  // gpsfake's group: itself and its gpsd
    double deadline = Now() + 5;
    int status = 0;
    // Zero means the child is still running; any other result ends the wait, with the child reaped
    // or no longer there to wait for.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (Now() > deadline) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // gpsd (not our child) may outlive gpsfake by a moment. While any member lives the group
    // id stays taken, so a signal to it reaches only what we started.
    deadline = Now() + 2;
    while (::kill(-pid, 0) == 0 && Now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Signal 0 only tests whether the group still has a member; what outlasted the grace period is
    // killed outright.
    if (::kill(-pid, 0) == 0) ::kill(-pid, SIGKILL);
}

// Reads the file from its start on each call, so it also works while the child runs; a file that
// is not there gives an empty string.
std::string GpsFake::Output() const {
    std::ifstream in(file_ + ".out");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace testsupport
