#include "engine/browser.h"

#include "engine/log.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

extern char** environ;

namespace engine {

namespace {
constexpr const char* kDefaultOpener = "xdg-open";
constexpr std::string_view kWho = "OpenUrlInBrowser: ";

std::mutex& ProgramMutex() {
    static std::mutex m;
    return m;
}
std::string& ProgramSetting() {
    static std::string program;
    return program;
}

std::string Lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool IsSchemeText(std::string_view s) {
    return !s.empty() && s.size() <= 32 && std::all_of(s.begin(), s.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '+' || c == '-' || c == '.';
           });
}

// Empty when the URL may be handed to the opener; otherwise why not. The texts never
// echo the whole URL: it comes from configuration and may carry anything.
std::string CheckUrl(std::string_view url) {
    if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
        return "the link holds a control character";
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos || url.substr(colon, 3) != "://")
        return "not an http or https link (it does not start with \"scheme://\")";
    const std::string_view scheme = url.substr(0, colon);
    const std::string lower = Lower(scheme);
    if (lower != "http" && lower != "https") {
        if (IsSchemeText(scheme)) return "only http and https links are opened, not \"" + std::string(scheme) + "\" ones";
        return "not an http or https link";
    }
    const std::string_view rest = url.substr(colon + 3);
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
        return "the link names no host";
    return {};
}

int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// Waits for this one child only (never any child), so the app's other children and a
// SIGCHLD handler elsewhere are not disturbed. With SIGCHLD ignored the system reaps the
// child itself and waitpid reports ECHILD: the end is then unknown, not a failure.
void Reap(pid_t pid, std::string program, std::shared_ptr<std::promise<int>> done) {
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    const int code = r == pid ? ExitCode(status) : -1;
    if (code > 0)
        Log::Warning(std::string(kWho) + "the browser opener \"" + program + "\" ended with status " +
                     std::to_string(code));
    done->set_value(code);
}
}  // namespace

void SetBrowserOpenerProgram(std::string program) {
    std::lock_guard lock(ProgramMutex());
    ProgramSetting() = std::move(program);
}

std::string BrowserOpenerProgram() {
    std::lock_guard lock(ProgramMutex());
    return ProgramSetting().empty() ? std::string(kDefaultOpener) : ProgramSetting();
}

BrowserLaunch OpenUrlInBrowser(std::string_view url) {
    BrowserLaunch launch;
    if (std::string why = CheckUrl(url); !why.empty()) {
        launch.error = std::string(kWho) + why;
        return launch;
    }
    std::string program = BrowserOpenerProgram();
    std::string argument(url);
    char* argv[] = {program.data(), argument.data(), nullptr};

    // The child gets no descriptor beyond the standard three (a long-lived browser must
    // not hold the app's sockets and files open), an empty signal mask and the default
    // SIGPIPE action, whatever the app's threads have set for themselves.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        launch.error = std::string(kWho) + "cannot start the browser opener \"" + program + "\": " + std::strerror(rc);
        return launch;
    }

    auto done = std::make_shared<std::promise<int>>();
    launch.started = true;
    launch.exitStatus = done->get_future().share();
    try {
        std::thread(Reap, pid, program, done).detach();
    } catch (const std::system_error& e) {
        // No thread to reap it: the child stays a zombie until the app ends, which is
        // harmless; blocking here instead is not.
        Log::Warning(std::string(kWho) + "cannot watch the browser opener: " + e.what());
        done->set_value(-1);
    }
    return launch;
}

}  // namespace engine
