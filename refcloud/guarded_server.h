#pragma once
// The cloud's HTTPS transport: httplib's TLS server with its connection handling replaced,
// so that a slow client cannot hold a worker for long and many of them cannot hold them all.
//
// httplib bounds each read of a connection by the read time-out only, so a client that
// sends one byte every few seconds, in its handshake, headers or body, keeps its worker for
// ever. Here every connection runs under two limits while the server still waits on it
// (from accept, or from the first byte of a kept-alive connection's next request, until
// the request has been read whole):
// - a deadline for the whole of it (handshake, headers and body): past it the connection is
//   answered 408 when a request line had arrived, and closed;
// - a cap on how many connections may be in that state at once: one more drops the one
//   that has waited longest. On loopback every client has the same address, so no cap per
//   address can tell clients apart; what a slow client holds is a connection the server
//   waits on, and a real client spends milliseconds in that state, so the longest waiting
//   is the slowest.
// The reply is bounded the same way: from its first byte it must be written whole within the
// same deadline (past it the connection is closed mid-reply), and once a write has had to
// wait for a client that does not read, the connection counts as waited on again, under the
// same cap. Otherwise clients that read a large reply a record at a time, never quite
// silent for the write time-out, would hold the workers a slow request no longer can.
// A request's line and headers together are bounded as well (httplib bounds each line, not
// their number). Requests themselves are still parsed and routed by httplib.
//
// Include only from the cloud's own sources: it brings in httplib.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <set>

#ifndef CPPHTTPLIB_OPENSSL_SUPPORT
#define CPPHTTPLIB_OPENSSL_SUPPORT
#endif
#include <httplib.h>

#include "ref_cloud.h"

namespace refcloud {

class GuardedServer final : public httplib::SSLServer {
public:
    GuardedServer(X509* certificate, EVP_PKEY* key);

    // Both apply to connections accepted afterwards, to their requests and replies; set them
    // before listening.
    void SetRequestDeadline(std::chrono::milliseconds deadline) { requestDeadline_ = deadline; }
    void SetMaxWaitingConnections(std::size_t count) { maxWaiting_ = std::max<std::size_t>(1, count); }

    // For the request handler, on the thread that read the request: the request has been
    // read whole, so its connection no longer counts as waiting and its deadline is off.
    static void RequestRead();
    // Why the current thread's connection was given up while its request was read (none:
    // Cut::None), for the error answer.
    enum class Cut { None, Deadline, TooLarge, Dropped, Stopping };

    // What a request's line and headers may take together, beyond which the request is
    // refused with 431 (the body has its own limit, set_payload_max_length).
    static constexpr std::size_t kMaxRequestHead = 64 * 1024;
    static Cut CurrentCut();

    // Ends every connection at once: handshakes, idle waits, reads and writes return. New
    // connections are closed as they come. For shutting down.
    void CutAll();

    ConnectionStats Stats() const;

private:
    struct Connection;
    class TlsStream;

    bool process_and_close_socket(socket_t sock) override;
    void Serve(Connection& c);
    // Marks `c` as waiting from now; beyond the cap, drops the one waiting longest.
    void BeginWaiting(Connection& c);
    // A request starts (under the lock): its deadline, its byte budget, waiting.
    void StartRequest(Connection& c);
    void EndWaiting(Connection& c);

    // The connection this thread serves, for the request handler.
    static thread_local Connection* current_;

    std::chrono::milliseconds requestDeadline_ = std::chrono::seconds(20);
    std::size_t maxWaiting_ = 64;

    mutable std::mutex mutex_;  // guards the connection set and each one's waiting state
    std::set<Connection*> connections_;
    std::size_t waiting_ = 0;
    bool stopping_ = false;
    std::atomic<std::uint64_t> accepted_{0};
    std::atomic<std::uint64_t> cutAtDeadline_{0};
    std::atomic<std::uint64_t> dropped_{0};
};

}  // namespace refcloud
