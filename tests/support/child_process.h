#pragma once
// A program run as a child process, for tests of the executables: its stdout (and, unless
// asked otherwise, its stderr) on one pipe; read its output line by line, signal it, wait
// for its exit.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

class ChildProcess {
public:
    // argv[0] is the program's path. `env` entries ("NAME=value") are added to the
    // test's own environment, replacing a variable of the same name.
    // With `mergeStderr` false, stderr stays the test's own.
    explicit ChildProcess(std::vector<std::string> argv, std::vector<std::string> env = {}, bool mergeStderr = true) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        if (mergeStderr) posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
        std::vector<std::string> envs = env;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& extra : env) replaced = replaced || extra.substr(0, extra.find('=')) == name;
            if (!replaced) envs.push_back(entry);
        }
        std::vector<char*> args, envp;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        for (auto& e : envs) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = posix_spawn(&pid_, argv[0].c_str(), &actions, nullptr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            throw std::runtime_error("cannot start " + argv[0]);
        }
        out_ = fdopen(fds[0], "r");
    }
    ~ChildProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (out_) fclose(out_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of output (with its newline), or nothing once the output has ended.
    std::optional<std::string> ReadLine() {
        std::string line;
        for (int c; (c = fgetc(out_)) != EOF;) {
            line += static_cast<char>(c);
            if (c == '\n') break;
        }
        if (line.empty()) return std::nullopt;
        output_ += line;
        return line;
    }
    // Reads until a line holds `fragment`; false when the output ends first.
    bool WaitForLine(const std::string& fragment) {
        while (auto line = ReadLine())
            if (line->find(fragment) != std::string::npos) return true;
        return false;
    }
    // Everything read so far.
    const std::string& Output() const { return output_; }

    void Signal(int signal) const {
        if (pid_ > 0) kill(pid_, signal);
    }
    // Reads the rest of the output, then waits. Returns the exit code, or 128 + the signal
    // that ended the process.
    int Wait() {
        while (ReadLine()) {
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        signaled_ = WIFSIGNALED(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // After Wait: whether a signal ended the process.
    bool Signaled() const { return signaled_; }
    // The running child's process id; -1 once it has been waited for.
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    FILE* out_ = nullptr;
    std::string output_;
    bool signaled_ = false;
};

struct Outcome {
    int code;
    std::string output;
};

// Runs a program to its end.
inline Outcome RunToEnd(std::vector<std::string> argv, std::vector<std::string> env = {}) {
    ChildProcess p(std::move(argv), std::move(env));
    const int code = p.Wait();
    return {code, p.Output()};
}

// A shell command line run to its end, with its standard output (the tools' tests).
struct ProcessRun {
    int exitCode = -1;  // -1 when the process did not exit normally
    std::string out;
};

inline ProcessRun RunProcess(const std::string& command) {
    ChildProcess p({"/bin/sh", "-c", command}, {}, false);
    const int code = p.Wait();
    return {p.Signaled() ? -1 : code, p.Output()};
}

}  // namespace testsupport
