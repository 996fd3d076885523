#pragma once
// The cloud's transport: the HTTPS server on 127.0.0.1 with its TLS identity and CA file,
// the injected faults and the request log. It knows no service: each request, read whole,
// goes to the route it is given, and the route's reply goes back out (whole, cut or
// delayed as a fault says).
//
// Threads: one listener plus workers started on demand up to Options::workerThreads; the
// route runs on the workers, several at once. No lock of the transport is held while the
// route or the request-log callback runs.
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "faults.h"
#include "ref_cloud.h"
#include "reply.h"
#include "request_log.h"

namespace refcloud {

class GuardedServer;
struct TlsIdentity;

class Transport {
public:
    using Route = std::function<Reply(const ServiceRequest&)>;

    // Makes the TLS identity (the server certificate also names each of `extraHosts`),
    // binds 127.0.0.1 (Options::port; 0: a free port), writes the CA file and opens the
    // request-log file. Nothing is served before Listen. Throws std::runtime_error naming
    // what failed.
    Transport(const Options& options, const std::vector<std::string>& extraHosts);
    // Stops and removes the temporary CA folder if one was made.
    ~Transport();
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // Starts accepting; every request is answered by `route`. Once only.
    void Listen(Route route);
    // See RefCloud::Stop. Idempotent.
    void Stop();

    int Port() const { return port_; }
    const std::string& BaseUrl() const { return base_; }
    const std::filesystem::path& CaFile() const { return caFile_; }
    FaultTable& Faults() { return faults_; }
    RequestLogger& Log() { return log_; }
    const RequestLogger& Log() const { return log_; }
    ConnectionStats Connections() const;

private:
    // httplib's side of it (handlers and the reply's body), kept in the source file.
    struct Handlers;
    friend struct Handlers;

    // Waits `ms`; false when the transport began stopping meanwhile.
    bool WaitOrStop(int ms);

    const std::chrono::milliseconds requestDeadline_;
    FaultTable faults_;
    RequestLogger log_;
    Route route_;

    std::unique_ptr<TlsIdentity> tls_;
    std::unique_ptr<GuardedServer> server_;
    std::thread listener_;
    int port_ = 0;
    std::string base_;
    std::filesystem::path caFile_;
    std::filesystem::path tempDir_;  // made here, removed on destruction

    std::atomic<bool> stopping_{false};
    std::atomic<bool> listenerDone_{false};
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopped_ = false;

    // Sockets of responses whose body is being sent; Stop shuts them down so a worker
    // blocked on a slow client returns at once. A socket is listed only while its
    // response object lives, during which the connection's descriptor stays open.
    std::mutex inflightMutex_;
    std::multiset<int> inflight_;
};

}  // namespace refcloud
