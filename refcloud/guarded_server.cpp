#include "guarded_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace refcloud {

using Clock = std::chrono::steady_clock;

struct GuardedServer::Connection {
    GuardedServer* server = nullptr;
    int fd = -1;
    // Guarded by the server's mutex.
    bool waiting = false;
    Clock::time_point waitingSince;
    // Written by its own thread only. Set while the server waits on the client's request.
    Clock::time_point deadline = Clock::time_point::max();
    // What that request's line and headers may still take, and how far the blank line that
    // ends them has been matched (4: the head is whole; the body has httplib's own limit).
    std::size_t headBudget = 0;
    int headEnd = 0;
    // Written by its own thread only. Set once the reply's first byte is written: a client
    // that reads the reply slowly holds its worker no longer than a slow request would. Past
    // it the connection is closed mid-reply (overdue), since nothing more can be said.
    Clock::time_point replyDeadline = Clock::time_point::max();
    bool replyBlocked = false;  // a write of this reply had to wait for the client
    bool replyOverdue = false;
    std::atomic<Cut> cut{Cut::None};
};

thread_local GuardedServer::Connection* GuardedServer::current_ = nullptr;

namespace {

int Millis(Clock::duration d) {
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    return ms <= 0 ? 0 : ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void AddressOf(int fd, bool peer, std::string& ip, int& port) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return;
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0)
        return;
    ip = host;
    port = std::atoi(service);
}

}  // namespace

// One connection's TLS stream. Reads wait at most the read time-out and, while the server
// waits on the client, no longer than the connection's deadline; writes wait at most the
// write time-out and no longer than the reply's deadline. The socket stays non-blocking, so
// nothing waits anywhere else.
class GuardedServer::TlsStream final : public httplib::Stream {
public:
    TlsStream(Connection& c, SSL* ssl, Clock::duration readTimeout, Clock::duration writeTimeout)
        : c_(c), ssl_(ssl), readTimeout_(readTimeout), writeTimeout_(writeTimeout) {}

    // For the handshake and the reads: whether the socket became readable in time.
    bool WaitReadable() const { return Wait(POLLIN, true); }
    bool WaitWritable() const { return Wait(POLLOUT, false); }

    // Whether bytes of a request are here already (a kept-alive client may send its next
    // request right behind the last).
    bool HasBuffered() const { return begin_ < end_ || SSL_pending(ssl_) > 0; }

    bool is_readable() const override { return HasBuffered() || WaitReadable(); }
    bool is_writable() const override { return WaitWritable(); }

    // httplib reads the request line and headers a byte at a time: they come from a buffer
    // filled a record at a time.
    ssize_t read(char* ptr, size_t size) override {
        // httplib limits each header line and the body, not how many lines there are.
        const bool inHead = c_.deadline != Clock::time_point::max() && c_.headEnd < 4;
        if (inHead) {
            if (c_.headBudget == 0) {
                Cut none = Cut::None;
                c_.cut.compare_exchange_strong(none, Cut::TooLarge);
                return -1;
            }
            size = std::min(size, c_.headBudget);
        }
        const ssize_t n = ReadBuffered(ptr, size);
        if (inHead && n > 0) {
            static constexpr char kEnd[] = "\r\n\r\n";
            for (ssize_t i = 0; i < n && c_.headEnd < 4; ++i) {
                --c_.headBudget;
                c_.headEnd = ptr[i] == kEnd[c_.headEnd] ? c_.headEnd + 1 : ptr[i] == '\r' ? 1 : 0;
            }
        }
        return n;
    }

private:
    ssize_t ReadBuffered(char* ptr, size_t size) {
        if (begin_ == end_) {
            const ssize_t r = ReadTls(buffer_, sizeof buffer_);
            if (r <= 0) return r;
            begin_ = 0;
            end_ = static_cast<std::size_t>(r);
        }
        const std::size_t n = std::min(size, end_ - begin_);
        std::memcpy(ptr, buffer_ + begin_, n);
        begin_ += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t ReadTls(char* ptr, size_t size) {
        const int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
        while (true) {
            ERR_clear_error();
            const int r = SSL_read(ssl_, ptr, n);
            if (r > 0) return r;
            const int error = SSL_get_error(ssl_, r);
            if (error == SSL_ERROR_ZERO_RETURN) return 0;
            if (error == SSL_ERROR_WANT_READ ? !WaitReadable() : error == SSL_ERROR_WANT_WRITE ? !WaitWritable() : true)
                return -1;
        }
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (c_.replyDeadline == Clock::time_point::max()) c_.replyDeadline = Clock::now() + c_.server->requestDeadline_;
        const int n = static_cast<int>(std::min<size_t>(size, INT_MAX));
        while (true) {
            ERR_clear_error();
            const int r = SSL_write(ssl_, ptr, n);
            if (r > 0) return r;
            const int error = SSL_get_error(ssl_, r);
            if (error != SSL_ERROR_WANT_WRITE && error != SSL_ERROR_WANT_READ) return -1;
            // The client is not taking the reply as fast as it comes: from now on the server
            // waits on it as on a client still sending its request, under the same cap.
            if (!c_.replyBlocked) {
                c_.replyBlocked = true;
                std::lock_guard lock(c_.server->mutex_);
                if (!c_.waiting) c_.server->BeginWaiting(c_);
            }
            if (error == SSL_ERROR_WANT_WRITE ? !WaitWritable() : !Wait(POLLIN, false)) return -1;
        }
    }

public:
    void get_remote_ip_and_port(std::string& ip, int& port) const override { AddressOf(c_.fd, true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { AddressOf(c_.fd, false, ip, port); }
    socket_t socket() const override { return c_.fd; }

private:
    bool Wait(short events, bool reading) const {
        const auto now = Clock::now();
        auto until = now + (reading ? readTimeout_ : writeTimeout_);
        const Clock::time_point deadline = reading ? c_.deadline : c_.replyDeadline;
        const bool deadlineFirst = deadline <= until;
        if (deadlineFirst) until = deadline;
        while (!GivenUp(reading)) {
            pollfd p{c_.fd, events, 0};
            const int r = ::poll(&p, 1, Millis(until - Clock::now()));
            if (r > 0) return !GivenUp(reading);
            if (r < 0 && errno == EINTR) continue;
            if (r == 0 && deadlineFirst && Clock::now() >= deadline) {
                if (!reading) c_.replyOverdue = true;
                Cut none = Cut::None;
                if (c_.cut.compare_exchange_strong(none, Cut::Deadline)) ++c_.server->cutAtDeadline_;
            }
            return false;
        }
        return false;
    }

    // A connection cut at its deadline or for its size while its request was read may still
    // be told so; one dropped, stopped or overdue with its reply not.
    bool GivenUp(bool reading) const {
        const Cut cut = c_.cut;
        return cut == Cut::Dropped || cut == Cut::Stopping || c_.replyOverdue || (reading && cut != Cut::None);
    }

    Connection& c_;
    SSL* ssl_;
    Clock::duration readTimeout_;
    Clock::duration writeTimeout_;
    char buffer_[16 * 1024];
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

GuardedServer::GuardedServer(X509* certificate, EVP_PKEY* key) : httplib::SSLServer(certificate, key) {}

void GuardedServer::RequestRead() {
    if (current_) current_->server->EndWaiting(*current_);
}

GuardedServer::Cut GuardedServer::CurrentCut() { return current_ ? current_->cut.load() : Cut::None; }

void GuardedServer::CutAll() {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (Connection* c : connections_) {
        Cut none = Cut::None;
        c->cut.compare_exchange_strong(none, Cut::Stopping);
        ::shutdown(c->fd, SHUT_RDWR);
    }
}

ConnectionStats GuardedServer::Stats() const {
    ConnectionStats s;
    {
        std::lock_guard lock(mutex_);
        s.open = connections_.size();
        s.waiting = waiting_;
    }
    s.accepted = accepted_;
    s.cutAtDeadline = cutAtDeadline_;
    s.dropped = dropped_;
    return s;
}

void GuardedServer::BeginWaiting(Connection& c) {
    // Under the lock.
    c.waiting = true;
    c.waitingSince = Clock::now();
    ++waiting_;
    if (waiting_ <= maxWaiting_) return;
    Connection* longest = nullptr;
    for (Connection* other : connections_)
        if (other->waiting && other != &c && (!longest || other->waitingSince < longest->waitingSince)) longest = other;
    if (!longest) return;
    longest->waiting = false;
    --waiting_;
    Cut none = Cut::None;
    if (longest->cut.compare_exchange_strong(none, Cut::Dropped)) ++dropped_;
    // The descriptor stays open until its own thread has left the set, so this cannot
    // reach another connection.
    ::shutdown(longest->fd, SHUT_RDWR);
}

void GuardedServer::EndWaiting(Connection& c) {
    std::lock_guard lock(mutex_);
    if (c.waiting) --waiting_;
    c.waiting = false;
    c.deadline = Clock::time_point::max();
}

void GuardedServer::StartRequest(Connection& c) {
    // Under the lock.
    c.deadline = Clock::now() + requestDeadline_;
    c.headBudget = kMaxRequestHead;
    c.headEnd = 0;
    BeginWaiting(c);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
    Connection c;
    c.server = this;
    c.fd = sock;
    bool admitted = false;
    {
        std::lock_guard lock(mutex_);
        if (!stopping_ && svr_sock_ != INVALID_SOCKET) {
            admitted = true;
            ++accepted_;
            connections_.insert(&c);
            StartRequest(c);
        }
    }
    if (admitted) {
        current_ = &c;
        Serve(c);
        current_ = nullptr;
        std::lock_guard lock(mutex_);
        if (c.waiting) --waiting_;
        connections_.erase(&c);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return admitted;
}

void GuardedServer::Serve(Connection& c) {
    const auto readTimeout = std::chrono::seconds(read_timeout_sec_) + std::chrono::microseconds(read_timeout_usec_);
    const auto writeTimeout = std::chrono::seconds(write_timeout_sec_) + std::chrono::microseconds(write_timeout_usec_);
    const auto keepAlive = std::chrono::seconds(keep_alive_timeout_sec_);

    const int flags = ::fcntl(c.fd, F_GETFL);
    if (flags < 0 || ::fcntl(c.fd, F_SETFL, flags | O_NONBLOCK) != 0) return;
    SSL* ssl = SSL_new(ssl_context());
    if (!ssl) return;
    SSL_set_mode(ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_fd(ssl, c.fd);
    TlsStream stream(c, ssl, readTimeout, writeTimeout);

    bool handshaken = false;
    while (true) {
        ERR_clear_error();
        const int r = SSL_accept(ssl);
        if (r == 1) {
            handshaken = true;
            break;
        }
        const int error = SSL_get_error(ssl, r);
        if (error == SSL_ERROR_WANT_READ ? !stream.WaitReadable() : error == SSL_ERROR_WANT_WRITE ? !stream.WaitWritable() : true)
            break;
    }

    bool graceful = false;
    if (handshaken) {
        for (std::size_t left = keep_alive_max_count_; left > 0; --left) {
            if (left != keep_alive_max_count_) {
                // A kept-alive connection, idle: it waits for its client's next request,
                // which starts the clock once its first byte is here.
                if (!stream.HasBuffered()) {
                    pollfd p{c.fd, POLLIN, 0};
                    int r;
                    const auto until = Clock::now() + keepAlive;
                    do r = ::poll(&p, 1, Millis(until - Clock::now()));
                    while (r < 0 && errno == EINTR);
                    if (r <= 0 || c.cut != Cut::None) break;
                }
                std::lock_guard lock(mutex_);
                if (stopping_) break;
                StartRequest(c);
            }
            bool closed = false;
            graceful = process_request(stream, left == 1, closed, [ssl](httplib::Request& req) { req.ssl = ssl; });
            EndWaiting(c);
            c.replyDeadline = Clock::time_point::max();
            c.replyBlocked = false;
            if (!graceful || closed || c.cut != Cut::None || svr_sock_ == INVALID_SOCKET) break;
        }
    }
    // A close notice only to a client that is still there and behaving.
    if (graceful && c.cut == Cut::None) {
        ERR_clear_error();
        SSL_shutdown(ssl);
    }
    const Cut cut = c.cut;
    if (handshaken && !c.replyOverdue && (cut == Cut::Deadline || cut == Cut::TooLarge)) {
        // The client was told why (408, 431) but may still be sending: closing now, with its
        // bytes unread, would reset the connection and could wipe that answer out before
        // the client reads it. So the answer ends with a close notice and the end of our
        // side, and what the client still sends is read and dropped, for a moment at most.
        ERR_clear_error();
        SSL_shutdown(ssl);
        ::shutdown(c.fd, SHUT_WR);
        const auto until = Clock::now() + std::chrono::seconds(1);
        char discard[4096];
        for (std::size_t total = 0; total < kMaxRequestHead;) {
            pollfd p{c.fd, POLLIN, 0};
            if (::poll(&p, 1, Millis(until - Clock::now())) <= 0) break;
            const ssize_t n = ::recv(c.fd, discard, sizeof discard, 0);
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
        }
    }
    SSL_free(ssl);
}

}  // namespace refcloud
