#pragma once
// Runs a command line as a process (the developer tools' tests) and keeps its exit code and
// standard output.
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace testsupport {

struct ProcessRun {
    int exitCode = -1;  // -1 when the process did not exit normally (or did not start)
    std::string out;
};

inline ProcessRun RunProcess(const std::string& command) {
    ProcessRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) run.out.append(buf, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace testsupport
