/*
 * Serves HTTP or HTTPS from a background thread that the constructor starts and the destructor
 * joins. That thread accepts a client, reads and records its request, asks the test's handler for
 * the answer, sends it and closes, and only then takes the next client. The mutex guards the
 * recorded requests and an atomic flag ends the loop; port and TLS context are set before the
 * thread starts and need no lock. The handler runs on the server thread, so what it shares with
 * the test needs a guard of its own.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for tests of web-service clients: it
// answers each request with what the test's handler returns, one connection
// at a time, and records what it was asked. `Answer::drop` closes the
// connection without a word (a network failure as the client sees it);
// `delay` holds the answer back (for time-outs and cancellation). Given a
// TLS identity (support/services/TestTls.h) it speaks https instead.
#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <netinet/in.h>
#include <poll.h>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/services/TestTls.h"

namespace testsupport {

class LoopbackHttpServer {
public:
    struct Request {
        std::string method;
        std::string target;                          // path with query, as sent
        std::map<std::string, std::string> headers;  // names in lower case
        std::string body;

        std::string path() const { return target.substr(0, target.find('?')); }
    };
    struct Answer {
        int status = 200;
        std::string body;
        std::string contentType = "application/json";
        bool drop = false;
        std::chrono::milliseconds delay{0};
        // Further header lines ("Location", ...).
        std::vector<std::pair<std::string, std::string>> headers;
    };
    using Handler = std::function<Answer(const Request&)>;

    // `tls` is read only during construction, so the identity need not outlive the call. When bind
    // or listen fails, port_ stays 0.
    explicit LoopbackHttpServer(Handler handler, const TlsIdentity* tls = nullptr)
        : handler_(std::move(handler)) {
        // TLS writes go through write(), which raises SIGPIPE when a client
        // has already hung up (a time-out, a cap); a test must outlive that.
        if (tls) {
            ::signal(SIGPIPE, SIG_IGN);
            setUpTls(*tls);
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel pick a free one, so servers can run side by side; getsockname
        // below then writes the chosen port into addr.
        addr.sin_port = 0;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::listen(fd_, 16) == 0) {
            socklen_t len = sizeof addr;
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
            port_ = ntohs(addr.sin_port);
        }
        // Comes last, since serve() uses fd_ and tls_ at once. A client that connects before the
        // first accept waits in the listen queue.
        thread_ = std::thread([this] { serve(); });
    }

    ~LoopbackHttpServer() {
        stopping_ = true;
        // The join comes first because serve() uses fd_ and tls_ until it returns. An idle loop
        // sees the flag within about 20 ms, but a read under way can hold it for up to 2 s.
        thread_.join();
        ::close(fd_);
        if (tls_) SSL_CTX_free(tls_);
    }

    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" + path ("https://" with TLS).
    std::string url(const std::string& path = "/") const {
        return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<Request> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    size_t requestCount() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    void setUpTls(const TlsIdentity& identity) {
        tls_ = SSL_CTX_new(TLS_server_method());
        // The memory BIOs read straight from the identity's strings without copying. The context
        // takes its own references to certificate and key, so all that is made here is freed again
        // below.
        BIO* certificate = BIO_new_mem_buf(identity.certificatePem.data(), int(identity.certificatePem.size()));
        BIO* key = BIO_new_mem_buf(identity.privateKeyPem.data(), int(identity.privateKeyPem.size()));
        X509* x509 = PEM_read_bio_X509(certificate, nullptr, nullptr, nullptr);
        EVP_PKEY* pkey = PEM_read_bio_PrivateKey(key, nullptr, nullptr, nullptr);
        SSL_CTX_use_certificate(tls_, x509);
        SSL_CTX_use_PrivateKey(tls_, pkey);
        X509_free(x509);
        EVP_PKEY_free(pkey);
        BIO_free(certificate);
        BIO_free(key);
    }

    void serve() {
        while (!stopping_) {
            pollfd p{fd_, POLLIN, 0};
            // The short wait, in place of a blocking accept, lets the loop see stopping_ when no
            // client comes.
            if (::poll(&p, 1, 20) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            if (tls_) {
                // Bounds each read on the socket to 2 s, the handshake's included, so that a
                // silent client can't hold the only thread.
                timeval timeout{2, 0};
                ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                ssl_ = SSL_new(tls_);
                SSL_set_fd(ssl_, client);
                if (SSL_accept(ssl_) == 1) handle(client);
                SSL_shutdown(ssl_);
                SSL_free(ssl_);
                ssl_ = nullptr;
                ERR_clear_error();
            } else {
                handle(client);
            }
            ::close(client);
        }
    }

    // Gives the byte count, or 0 or less when the client closed, failed or stayed silent for 2 s.
    // TLS skips the poll, because OpenSSL may already hold bytes that the socket no longer shows;
    // its limit is the receive timeout set in serve().
    ssize_t receive(int client, char* buffer, size_t size) {
        if (ssl_) return SSL_read(ssl_, buffer, int(size));
        pollfd p{client, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return -1;
        return ::recv(client, buffer, size, 0);
    }

    ssize_t transmit(int client, const char* data, size_t size) {
        if (ssl_) return SSL_write(ssl_, data, int(size));
        return ::send(client, data, size, MSG_NOSIGNAL);
    }

    // Reads until the headers end and the body is complete (Content-Length).
    bool readRequest(int client, Request& request) {
        std::string data;
        char buffer[4096];
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        for (;;) {
            // Complete means the headers, the 4 bytes that end them and the body: with headerEnd
            // at 100 and a Content-Length of 5 that is 109 bytes, and the body is bytes 104 to
            // 108. Without a Content-Length the body counts as empty.
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length) break;
            if (stopping_) return false;
            ssize_t n = receive(client, buffer, sizeof buffer);
            if (n <= 0) return false;
            data.append(buffer, static_cast<size_t>(n));
            // The search covers all data so far, since the separator can be split across two
            // reads; once it is found, the head is not parsed again.
            if (headerEnd == std::string::npos &&
                (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                parseHead(data.substr(0, headerEnd), request);
                auto it = request.headers.find("content-length");
                if (it != request.headers.end()) length = std::stoul(it->second);
            }
        }
        request.body = data.substr(headerEnd + 4, length);
        return true;
    }

    static void parseHead(const std::string& head, Request& request) {
        size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        // "GET /a?x=1 HTTP/1.1" has its spaces at 3 and 10, so the target is the 6 characters from
        // 4 on.
        size_t a = first.find(' ');
        size_t b = first.find(' ', a + 1);
        request.method = first.substr(0, a);
        request.target = first.substr(a + 1, b - a - 1);
        size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string::npos) end = head.size();
            std::string line = head.substr(pos, end - pos);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& c : name)
                    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                size_t v = line.find_first_not_of(' ', colon + 1);
                // Spaces before the value go, a header without a value is kept as empty, and of
                // two with the same name the later wins.
                request.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            pos = end + 2;
        }
    }

    void handle(int client) {
        Request request;
        if (!readRequest(client, request)) return;
        {
            // Recorded before the handler runs, so dropped and delayed requests count too. The
            // lock is released before that call, so the handler may use requests() itself.
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
        }
        Answer answer = handler_(request);
        auto until = std::chrono::steady_clock::now() + answer.delay;
        // Waits in small steps so that the destructor need not sit out a long delay. The time runs
        // from the handler's return, and a drop comes after it as well.
        while (std::chrono::steady_clock::now() < until && !stopping_)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (answer.drop || stopping_) return;
        std::string reply = "HTTP/1.1 " + std::to_string(answer.status) + " " +
                            reason(answer.status) + "\r\n" + "Content-Type: " + answer.contentType +
                            "\r\n" + "Content-Length: " + std::to_string(answer.body.size()) +
                            "\r\n";
        for (const auto& [name, value] : answer.headers) reply += name + ": " + value + "\r\n";
        // A connection carries one request, so the client is told not to send another on it.
        reply += "Connection: close\r\n\r\n" + answer.body;
        size_t sent = 0;
        while (sent < reply.size()) {
            ssize_t n = transmit(client, reply.data() + sent, reply.size() - sent);
            if (n <= 0) return;
            sent += static_cast<size_t>(n);
        }
    }

    // Only the wording depends on this list: a 201 goes out as "HTTP/1.1 201 Status".
    static const char* reason(int status) {
        switch (status) {
            case 200:
                return "OK";
            case 204:
                return "No Content";
            case 400:
                return "Bad Request";
            case 302:
                return "Found";
            case 404:
                return "Not Found";
            case 429:
                return "Too Many Requests";
            case 500:
                return "Internal Server Error";
            case 503:
                return "Service Unavailable";
            default:
                return "Status";
        }
    }

    Handler handler_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<Request> requests_;
    SSL_CTX* tls_ = nullptr;
    SSL* ssl_ = nullptr;  // the connection being served (server thread only)
    std::thread thread_;
};

}  // namespace testsupport
