// halvane-cloud: the reference cloud as a process, for the demo and manual runs.
// Prints "halvane-cloud listening on https://127.0.0.1:PORT" once it accepts
// connections and serves until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <pthread.h>

#include <CLI/CLI.hpp>

#include "refcloud/ref_cloud.h"

int main(int argc, char** argv) {
    CLI::App app{"halvane-cloud: local HTTPS reference cloud for Halvane development"};
    refcloud::Options options;
    std::string pack = HALVANE_DEFAULT_PACK;
    std::string caOut, deploymentOut, requestLog;
    app.add_option("--pack", pack, "place pack folder (holds manifest.json)")
        ->capture_default_str();
    app.add_option("--port", options.port, "port on 127.0.0.1; 0 picks a free one")
        ->capture_default_str()
        ->check(CLI::Range(0, 65535));
    app.add_option("--ca-out", caOut, "write the CA certificate (PEM) here");
    app.add_option("--write-deployment", deploymentOut, "write the deployment settings file here");
    app.add_option("--request-log", requestLog, "append one line per request to this file");
    CLI11_PARSE(app, argc, argv);
    options.packDir = pack;
    options.caFile = caOut;
    options.requestLogFile = requestLog;

    // Block the stop signals before any thread exists so that every server thread
    // inherits the mask and only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A client hanging up mid-body must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    try {
        refcloud::RefCloud cloud(options);
        if (!deploymentOut.empty()) cloud.WriteDeployment(deploymentOut);
        std::cout << "halvane-cloud listening on " << cloud.BaseUrl() << std::endl;
        std::cerr << "halvane-cloud: CA file " << cloud.CaFile().string() << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
        std::cerr << "halvane-cloud: stopping" << std::endl;
        cloud.Stop();
    } catch (const std::exception& e) {
        std::cerr << "halvane-cloud: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}
