#pragma once
// A plain-HTTP server on 127.0.0.1 that makes a client recover from one failure and then
// fail on another, the case where libcurl's error text is not the error:
//   - the first connection answers its first request (200, keep-alive, body "ok");
//   - when a second request comes on that kept connection, the server resets it (RST);
//     libcurl records "Recv failure: ..." (or "Send failure: ...") and retries on a fresh
//     connection, as it does for a kept connection that died;
//   - every later connection is read and never answered, so the client's time-out ends it.
// Header-only: one listening thread, joined on destruction.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ResetReuseServer {
public:
    ResetReuseServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        ::listen(listen_, 8);
        thread_ = std::thread([this] { Run(); });
    }
    ~ResetReuseServer() {
        stop_ = true;
        thread_.join();
        for (int fd : held_) ::close(fd);
        ::close(listen_);
    }
    ResetReuseServer(const ResetReuseServer&) = delete;
    ResetReuseServer& operator=(const ResetReuseServer&) = delete;

    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int connections() const { return connections_.load(); }
    int resets() const { return resets_.load(); }

private:
    // Waits up to 100 ms for `fd` to be readable; false when it is not (yet).
    static bool Readable(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 100) > 0;
    }
    // Reads one request (headers, then a body of the announced length); false when the
    // peer went or the server stops first.
    bool ReadRequest(int fd) {
        std::string in;
        char buf[4096];
        std::size_t need = std::string::npos;
        while (!stop_) {
            if (!Readable(fd)) continue;
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return false;
            in.append(buf, static_cast<std::size_t>(n));
            const auto end = in.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            if (need == std::string::npos) {
                std::size_t length = 0;
                for (const char* key : {"Content-Length: ", "content-length: "})
                    if (auto at = in.find(key); at != std::string::npos && at < end)
                        length = std::stoul(in.substr(at + std::string(key).size()));
                need = end + 4 + length;
            }
            if (in.size() >= need) return true;
        }
        return false;
    }
    void Run() {
        while (!stop_) {
            if (!Readable(listen_)) continue;
            const int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            const int n = ++connections_;
            if (n == 1) {
                if (!ReadRequest(fd)) {
                    ::close(fd);
                    continue;
                }
                const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Type: text/plain\r\n\r\nok";
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
                // The next request on this kept connection: reset it, unanswered.
                while (!stop_ && !Readable(fd)) {
                }
                linger hard{1, 0};
                ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(fd);
                ++resets_;
            } else {
                ReadRequest(fd);
                held_.push_back(fd);  // never answered; closed when the server goes
            }
        }
    }

    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0}, resets_{0};
    std::vector<int> held_;
    std::thread thread_;
};

}  // namespace testsupport
