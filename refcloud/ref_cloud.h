#pragma once
// The reference cloud: a local HTTPS server that plays the content service, the
// annotation service and the plain download host for development, tests and benchmarks.
//
// It listens on 127.0.0.1 only. At start it makes a fresh development CA and a server
// certificate signed by it (both in memory; the CA key is dropped once the server
// certificate is signed) and writes the CA certificate as PEM to `CaFile()`, which clients
// pass to their TLS stack. Everything it serves comes from a place pack folder (see
// refcloud/README.md) plus files and contents registered at run time.
//
// Thread safety: every public operation may be called from any thread while the server
// runs, except that Stop and the destructor must not be called from a callback the cloud
// runs (they join the threads that run it). The server's own threads are bounded (one
// listener plus `Options::workerThreads`). The cloud holds none of its locks while it calls
// out (`Options::onRequest`, a `Localizer`), so those may call any other operation.
//
// Inside, the transport (refcloud/transport.h: HTTPS, TLS identity, signing checks, faults,
// request log) is apart from the services it routes to: configuration and files
// (refcloud/file_service.h), annotations (refcloud/annotation_service.h) and localization
// (refcloud/localization_service.h).
//
// Files of the pack are opened below the pack folder only, one path component at a time
// without following symbolic links, so a link swapped into the pack after start serves
// nothing (404).
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/deployment_record.h"

namespace refcloud {

struct RequestLogEntry;
class Localizer;

struct Options {
    // The place pack folder; it must hold "manifest.json".
    std::filesystem::path packDir;
    // 0 picks a free port.
    int port = 0;
    // Where the CA certificate goes. Empty: a private temporary folder that is removed
    // again when the server is destroyed.
    std::filesystem::path caFile;
    // When set, every request is also appended to this file as one line.
    std::filesystem::path requestLogFile;
    // A signed request is accepted when its timestamp lies within this distance of the
    // server's clock, in either direction.
    std::chrono::milliseconds timestampWindow = std::chrono::minutes(10);
    // Workers start on demand up to this many; each connection holds one while it is open.
    std::size_t workerThreads = 128;
    // A connection may take this long from accept (or, kept alive, from the first byte of
    // its next request) until its request has been read whole: handshake, headers and
    // body. Past it the client gets 408 (when a request line had arrived) and is closed, so
    // a client that sends a byte now and then holds its worker no longer than this. A
    // reply, too, must be written whole within this from its first byte, or the connection
    // is closed mid-reply: a client reading a large reply slowly is held no longer either.
    std::chrono::milliseconds requestDeadline = std::chrono::seconds(20);
    // At most this many connections may be in that state at once (a reply whose client is
    // slow to take it counts too); one more drops the one that has waited longest. Below `workerThreads`, so that the rest of the workers are
    // always there for requests that have arrived.
    std::size_t maxWaitingConnections = 64;
    // How long a connection may stay silent (handshake, request) before it is dropped. A
    // TLS handshake on a loaded machine can stall for seconds: with 1 s, clients under load
    // saw the handshake cut (SSL_ERROR_SYSCALL) and fell back to their local copies.
    std::chrono::milliseconds readTimeout = std::chrono::seconds(10);
    // How long a kept-alive connection waits idle for its client's next request. A client
    // is known by its connection (see the localization service), so a longer wait keeps it
    // known across slower requests.
    std::chrono::seconds keepAliveTimeout = std::chrono::seconds(1);
    // When set, called (on a server thread, with no lock of the cloud held) with every
    // request's log entry.
    std::function<void(const RequestLogEntry&)> onRequest;
    // How many of the latest requests RequestLog keeps (the file of requestLogFile keeps all).
    std::size_t requestLogCapacity = 10'000;
    // Answers localization requests. Null: answers recorded with the pack's recordings
    // (RecordedAnswersLocalizer).
    std::shared_ptr<Localizer> localizer;
    // Localization requests computed at once; the others wait for a free slot (the
    // workers only receive and send). 0: one per core of the machine. The answer's
    // calculationDuration is the computation alone; the reply's Server-Timing header
    // gives the wait ("queue") and the computation ("calc") in milliseconds.
    std::size_t maxConcurrent = 0;
};

// One fault, applied to requests whose path (without query) equals the registered path.
// Several effects may be combined; they apply in the order delay, status, body.
struct Fault {
    // Wait this long before answering (cut short when the server stops).
    int delayMs = 0;
    // When not 0: answer with this status and a JSON error body instead of the real reply.
    int status = 0;
    // Send the real Content-Length but drop the connection after this many body bytes.
    std::optional<std::uint64_t> closeAfterBytes;
    // Declare a Content-Length this many bytes larger than the body, send the whole body,
    // then drop the connection: the client sees a body that ends early.
    std::optional<std::uint64_t> truncateBy;
    // When set: the reply's body is this text instead (status and headers kept), for
    // clients that must survive a malformed answer.
    std::optional<std::string> body;
    // How many requests the fault applies to; negative: every request until cleared.
    int times = -1;
};

// Reads a fault from its command-line form: PATH followed by comma-separated settings
// delay=MS, status=CODE, close-after=BYTES, truncate=BYTES, times=N, for example
// "/files/Pictures/atrium.jpg,status=503,times=2". Returns the path and the fault, or
// throws std::invalid_argument naming what is wrong.
std::pair<std::string, Fault> ParseFault(const std::string& faultText);

// What the cloud's connections are doing, and how many it has given up on.
struct ConnectionStats {
    std::size_t open = 0;     // connections being served now
    std::size_t waiting = 0;  // of those, still without a whole request or with a reply the client is slow to take
                              // (Options::requestDeadline)
    std::uint64_t accepted = 0;
    std::uint64_t cutAtDeadline = 0;  // took longer than Options::requestDeadline
    std::uint64_t dropped = 0;        // the longest waiting, beyond Options::maxWaitingConnections
};

struct RequestLogEntry {
    std::string method;
    std::string path;  // never the query: it carries keys and signatures
    int status = 0;

    bool operator==(const RequestLogEntry&) const = default;
};

// The deployment settings the app reads, as written by `WriteDeployment`: the viewer's
// own record of the file, so both sides share one schema.
using Deployment = Halvane::Deployment;

// A place of the pack: the credentials its annotation requests are checked against.
struct PlaceCredentials {
    std::string label;
    std::string apiKey;
    std::string apiSecret;
    std::string appId;
    std::vector<std::string> annotationIds;
};

class RefCloud {
public:
    // Loads the pack, makes the certificates, binds and starts serving. Throws
    // std::runtime_error naming the problem when any of that fails.
    explicit RefCloud(Options options);
    // Stops (see Stop) and removes the temporary CA folder if one was made.
    ~RefCloud();
    RefCloud(const RefCloud&) = delete;
    RefCloud& operator=(const RefCloud&) = delete;

    int Port() const;
    // "https://127.0.0.1:PORT", no trailing slash.
    std::string BaseUrl() const;
    std::filesystem::path CaFile() const;
    // ".localhost:PORT": "clsv3" + this is the default annotation service host.
    std::string AnnotationHostRemainder() const;

    Deployment GetDeployment() const;
    // Writes the deployment file atomically, readable by the owner only (it holds the
    // content secret). Throws std::runtime_error when it cannot be written.
    void WriteDeployment(const std::filesystem::path& file) const;

    std::vector<PlaceCredentials> Places() const;

    // Serves `diskPath` at the exact URL path `urlPath` (must begin with "/"; a query is
    // not part of it). Replaces an earlier registration of the same path. Returns the
    // full URL. The file is read from disk per request, in chunks.
    std::string AddFile(const std::string& urlPath, const std::filesystem::path& diskPath);
    // Registers (or replaces) a content of the content service backed by a disk file.
    // Its resource URL is returned.
    std::string AddContent(const std::string& contentId, const std::filesystem::path& diskPath,
                           std::int64_t modified);
    // Changes the modification time the content service reports for `contentId`.
    // Returns false for an unknown id.
    bool SetContentModified(const std::string& contentId, std::int64_t modified);

    // Replaces the localization service's answerer (null: back to the recorded answers).
    void SetLocalizer(std::shared_ptr<Localizer> localizer);
    // Changes a place's minimum interval between one client's localization requests (ms).
    void SetMinRequestInterval(const std::string& place, int milliseconds);

    void SetFault(const std::string& path, const Fault& fault);
    void ClearFault(const std::string& path);
    void ClearFaults();

    // The last Options::requestLogCapacity requests in the order their replies were decided
    // (before the body is sent); a path longer than kMaxLoggedPath is cut there and ends in
    // "...".
    static constexpr std::size_t kMaxLoggedPath = 512;
    std::vector<RequestLogEntry> RequestLog() const;
    void ClearRequestLog();

    ConnectionStats Connections() const;

    // Stops accepting, ends every connection (handshakes, delays and running downloads
    // included) and joins the server's threads. Idempotent.
    void Stop();

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace refcloud
