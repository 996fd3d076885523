#pragma once
// Opening a web page in the system's browser.
//
// The opener program (xdg-open by default) is started directly with the URL as its one
// argument: no shell reads the URL, so nothing in it is interpreted. Only http and https
// URLs are handed over, so a link taken from configuration cannot name a local file,
// another scheme handler or a command. The caller never waits for the opener: a detached
// thread reaps it and logs a warning when it ends with a failure.
#include <future>
#include <string>
#include <string_view>

namespace engine {

struct BrowserLaunch {
    // The opener was started (whether the browser then shows the page is up to it).
    bool started = false;
    // Why nothing was started; empty when started.
    std::string error;
    // Valid when started; becomes ready with the opener's exit status once it has ended
    // (128 + the signal number when a signal ended it, -1 when its end could not be
    // observed). Nobody needs to wait for it.
    std::shared_future<int> exitStatus;
};

// Starts the opener with `url`. Refused, with a readable error and nothing started, when
// the URL's scheme is not http or https (letters in any case), when nothing follows "//",
// or when it holds a control character (a NUL could not reach the opener intact). Fails
// with the system's reason when the opener cannot be started (not installed, not
// executable).
BrowserLaunch OpenUrlInBrowser(std::string_view url);

// The program OpenUrlInBrowser starts: a name looked up in PATH or a path. Empty restores
// the default, "xdg-open". Read at each call.
void SetBrowserOpenerProgram(std::string program);
std::string BrowserOpenerProgram();

}  // namespace engine
