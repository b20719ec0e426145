/*
 * Answers JSON requests, one per line, from a local socket or a direct call, by looking up the
 * event's name in a table of handlers. For a socket peer, bytes go from read to consume, which
 * cuts lines and hands each to handle; the reply lands in the outbox, and flush sends it. A
 * connection has at most one line being answered, so replies keep the order of the requests.
 * Reading pauses while an answer is due or output is stuck, and flush turns it on again.
 */
#include "platform/sim/SimControl.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "rt/Json.h"
#include "rt/UnixSocket.h"

namespace platform {

namespace {

using OrderedJson = nlohmann::ordered_json;

// Without indentation, and with newlines inside strings escaped, the dump is always a single line,
// as the protocol needs. The ordered type keeps "ok" in front.
std::string dumpLine(const OrderedJson& reply) {
    // Handlers may return text that is not UTF-8; it must not cost the reply.
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string errorLine(std::string_view message) {
    OrderedJson reply;
    reply["ok"] = false;
    reply["error"] = std::string(message);
    return dumpLine(reply);
}

// Long enough to recognise a mistyped name, short enough for one line.
std::string shortened(const std::string& text) {
    constexpr size_t limit = 80;
    return text.size() <= limit ? text : text.substr(0, limit) + "...";
}

// A request that is not an object counts as having no members, so the readers built on this report
// a missing key or use their default.
const nlohmann::json* member(const nlohmann::json& request, const char* key) {
    if (!request.is_object()) return nullptr;
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
}

std::string quotedKey(const char* key) {
    return std::string("\"") + key + "\"";
}

}  // namespace

struct SimControl::Impl {
    struct Entry {
        std::string summary;
        Handler handler;
        LaterHandler later;  // instead of `handler`, for an event that answers later
    };

    // One peer. Replies are written as far as the socket takes them; the
    // rest waits for room, and while it waits the peer's further lines stay
    // unread in the socket.
    struct Connection {
        int fd = -1;
        std::string partial;    // the line being received
        bool skipping = false;  // inside an over-long line, up to its newline
        std::string unread;     // received, not yet looked at
        bool awaiting = false;  // a line's answer is still to come
        std::string outbox;
        // How much of the outbox has been sent. Both are reset together once everything is out.
        size_t written = 0;
        bool peerDone = false;  // the peer sent its last byte
        rt::FdWatch readable;
        rt::FdWatch writable;
        rt::WorkItem idle;

        ~Connection() {
            // The watches go before the descriptor is closed, because the system may give its
            // number to a new connection while a watch still refers to it.
            readable.cancel();
            writable.cancel();
            idle.cancel();
            if (fd >= 0) ::close(fd);
        }
    };

    explicit Impl(rt::MainLoop& l) : loop(l) {}

    rt::MainLoop& loop;
    std::map<std::string, Entry> events;
    std::string unknownNote;
    // Unless setPeerUid says otherwise, only peers running as this process's own user are let in.
    uid_t peerUid = ::geteuid();
    std::unique_ptr<rt::UnixListener> listener;
    rt::FdWatch acceptWatch;
    rt::WorkItem acceptRetry;
    std::map<uint64_t, std::unique_ptr<Connection>> connections;
    // Ids are never used twice. Callbacks keep the id instead of a pointer, so one that comes
    // after its connection has gone finds nothing, and never somebody else's connection.
    uint64_t nextConnection = 1;
    // Handlers may close the control (or destroy it) while a line of one
    // of its connections is being answered.
    std::shared_ptr<char> alive = std::make_shared<char>(0);

    void handle(std::string_view line, std::function<void(std::string)> reply, bool laterAllowed);

    Connection* find(uint64_t id) {
        auto it = connections.find(id);
        return it == connections.end() ? nullptr : it->second.get();
    }

    void startAccepting() {
        acceptWatch = loop.watch(listener->fd(), [this] { acceptAll(); });
    }

    void acceptAll() {
        // Takes every waiting peer until accept fails. A turned away peer must not end the loop,
        // hence the continue in both refusals below.
        while (listener) {
            int fd = listener->accept();
            if (fd < 0) {
                if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                    // The listener stays readable while the peer waits: try
                    // again later instead of spinning on it.
                    acceptWatch.cancel();
                    acceptRetry = loop.after(std::chrono::seconds(1), [this] {
                        if (listener) startAccepting();
                    });
                }
                return;
            }
            // A peer whose user cannot be determined is treated like a foreign one and closed
            // without a word. This comes before the connection limit, so strangers do not even
            // learn that the table is full.
            auto uid = rt::peerUid(fd);
            if (!uid || *uid != peerUid) {
                ::close(fd);
                continue;
            }
            if (connections.size() >= kMaxConnections) {
                std::string line = errorLine("too many connections") + "\n";
                (void)!::send(fd, line.data(), line.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                ::close(fd);
                continue;
            }
            const uint64_t id = nextConnection++;
            auto connection = std::make_unique<Connection>();
            connection->fd = fd;
            connection->readable = loop.watch(fd, [this, id] { read(id); });
            connections.emplace(id, std::move(connection));
            stillActive(id);
        }
    }

    // Restarts the connection's idle time.
    void stillActive(uint64_t id) {
        Connection* c = find(id);
        if (!c) return;
        c->idle.cancel();
        // The weak pointer is tested first because `connections` is itself a member of what may
        // have gone. Time restarts at accepting, at bytes received and at bytes sent, so a peer
        // that waits silently for a late answer is dropped as well once the timeout has passed.
        c->idle = loop.after(kIdleTimeout, [this, id, weak = std::weak_ptr<char>(alive)] {
            if (!weak.expired()) connections.erase(id);
        });
    }

    void read(uint64_t id) {
        Connection* c = find(id);
        if (!c) return;
        char chunk[16 * 1024];
        ssize_t n = ::recv(c->fd, chunk, sizeof chunk, 0);
        // Nothing to read after all; the watch stays and calls again.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            // The peer is done (or gone); what it still waits for goes out
            // first. A line without its newline is never answered.
            c->peerDone = true;
            c->readable.cancel();
            flush(id);
            return;
        }
        stillActive(id);
        c->unread.append(chunk, static_cast<size_t>(n));
        consume(id);
    }

    // Answers the complete lines received, in order, up to one whose answer
    // comes later; that answer goes on from there.
    void consume(uint64_t id) {
        Connection* c = find(id);
        if (!c) return;
        // A handler may destroy this object, after which no member can be touched, `alive`
        // included; the local weak pointer can still be asked.
        std::weak_ptr<char> weak = alive;
        size_t at = 0;
        while (!c->awaiting && at < c->unread.size()) {
            const std::string_view data = std::string_view(c->unread).substr(at);
            const size_t nl = data.find('\n');
            const std::string_view piece = data.substr(0, nl);
            if (!c->skipping) {
                // The limit covers the whole line, with the parts received in earlier chunks. The
                // error goes out once, when the limit is crossed; the remaining bytes are thrown
                // away up to the newline, where the next line starts afresh. Swapping with an
                // empty string gives the memory back, which clear need not do.
                if (c->partial.size() + piece.size() > kMaxLineBytes) {
                    c->skipping = true;
                    std::string().swap(c->partial);
                    c->outbox += errorLine("line longer than " + std::to_string(kMaxLineBytes) +
                                           " bytes: dropped") +
                                 "\n";
                } else {
                    c->partial.append(piece);
                }
            }
            // No newline yet: the rest has been put into `partial` or skipped, so it counts as
            // used and the line goes on with the next chunk.
            if (nl == std::string_view::npos) {
                at = c->unread.size();
                break;
            }
            at += nl + 1;
            if (c->skipping) {
                c->skipping = false;
                continue;
            }
            std::string line;
            line.swap(c->partial);
            // Set before the call, since the reply may come while handle is still running and must
            // find it set to clear it.
            c->awaiting = true;
            // Tells a reply given inside handle from one that comes later. Inside, the loop below
            // simply goes on; calling consume there would start again at the front of `unread`,
            // whose used part is erased only after the loop, and answer lines twice. A later reply
            // finds the loop long over and has to start consume itself.
            auto answering = std::make_shared<bool>(true);
            handle(
                line,
                [this, id, weak, answering](std::string reply) {
                    Connection* c = weak.expired() ? nullptr : find(id);
                    if (!c) return;
                    c->outbox += reply;
                    c->outbox += '\n';
                    c->awaiting = false;
                    if (!*answering) consume(id);
                },
                true);
            *answering = false;
            // The handler may have closed the control or destroyed it, so the pointer is looked up
            // anew, and only if the object still exists.
            if (weak.expired() || !(c = find(id))) return;
        }
        // Lines behind one that still awaits its answer stay here for the consume that this answer
        // will start.
        c->unread.erase(0, at);
        // While an answer is due nothing more is read, so a busy peer fills the socket's buffer
        // and not `unread`.
        if (c->awaiting) c->readable.cancel();
        flush(id);
    }

    // Sends what it can, then decides what becomes of the connection. It may erase the connection,
    // so callers must not use their pointer to it afterwards.
    void flush(uint64_t id) {
        Connection* c = find(id);
        if (!c) return;
        while (c->written < c->outbox.size()) {
            ssize_t n = ::send(c->fd, c->outbox.data() + c->written, c->outbox.size() - c->written,
                               MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                c->written += static_cast<size_t>(n);
                stillActive(id);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // A peer that sends requests but does not read its replies would make the outbox
                // grow, so reading stops until it is empty. The watch is made only when none is
                // active, because this code also runs from that watch.
                c->readable.cancel();
                if (!c->writable.isActive())
                    c->writable = loop.watchWritable(c->fd, [this, id] { flush(id); });
                return;
            }
            connections.erase(id);  // the peer has gone
            return;
        }
        std::string().swap(c->outbox);
        c->written = 0;
        c->writable.cancel();
        // The order counts: a due answer keeps the connection, with reading left off; a peer that
        // has finished sending is closed once its replies are out; otherwise reading resumes if it
        // was paused.
        if (c->awaiting) {
            // Reading goes on with the answer.
        } else if (c->peerDone) {
            connections.erase(id);
        } else if (!c->readable.isActive()) {
            c->readable = loop.watch(c->fd, [this, id] { read(id); });
        }
    }

    // Clearing the connections drops replies not yet sent, and answers that come later find no
    // connection. The event table stays, so listen can be called again.
    void close() {
        acceptWatch.cancel();
        acceptRetry.cancel();
        connections.clear();
        listener.reset();
    }
};

namespace {

// An object's members are placed beside "ok", so {"seconds": 1.5} becomes
// {"ok":true,"seconds":1.5}. A member named "ok" is left out, so a handler cannot turn success
// into failure. Null adds nothing, and another value goes under "result".
std::string successLine(const nlohmann::json& extra) {
    OrderedJson reply;
    reply["ok"] = true;
    if (extra.is_object()) {
        for (auto& [key, value] : extra.items()) {
            if (key != "ok") reply[key] = value;
        }
    } else if (!extra.is_null()) {
        reply["result"] = extra;
    }
    return dumpLine(reply);
}

}  // namespace

void SimControl::Impl::handle(std::string_view line, std::function<void(std::string)> reply,
                              bool laterAllowed) {
    if (line.size() > kMaxLineBytes)
        return reply(errorLine("line longer than " + std::to_string(kMaxLineBytes) + " bytes"));
    auto request = rt::parseJson(line);
    if (!request) {
        // The parser gives no reason for refusing, so the nesting is checked separately to tell a
        // syntax error from a text that is too deep.
        return reply(errorLine(rt::jsonNestingWithin(line)
                                   ? "not valid JSON"
                                   : "nested deeper than " + std::to_string(rt::kMaxJsonDepth) +
                                         " levels"));
    }
    if (!request->is_object()) return reply(errorLine("not a JSON object"));
    auto name = request->find("event");
    if (name == request->end() || !name->is_string())
        return reply(errorLine("no \"event\" name (a string); send {\"event\":\"help\"}"));
    const std::string& event = name->get_ref<const std::string&>();
    auto entry = events.find(event);
    if (entry == events.end())
        return reply(errorLine("unknown event \"" + shortened(event) + "\"; send {\"event\":\"help\"}" +
                               (unknownNote.empty() ? "" : ": " + unknownNote)));
    // A caller that takes the reply as a return value cannot wait, so such an event is refused
    // before its handler has any effect.
    if (entry->second.later && !laterAllowed)
        return reply(errorLine("\"" + event + "\" answers later: send it through the socket"));

    // Whatever the handler does, one reply: the first.
    auto replied = std::make_shared<bool>(false);
    // The flag is shared by all copies of this function. A handler that answers and then throws,
    // or answers twice, still produces a single line; a second one would put the peer's replies
    // out of step with its requests.
    auto once = [reply, replied](std::string text) {
        if (*replied) return;
        *replied = true;
        reply(std::move(text));
    };
    try {
        // Copies: a handler that replaces its own entry must not pull the
        // function out from under itself.
        if (entry->second.later) {
            LaterHandler handler = entry->second.later;
            // A refusal wins over the extra data, so a handler may pass null for the data when it
            // refuses.
            handler(*request, [once](nlohmann::json extra, std::optional<std::string> refusal) {
                once(refusal ? errorLine(*refusal) : successLine(extra));
            });
        } else {
            Handler handler = entry->second.handler;
            once(successLine(handler(*request)));
        }
    } catch (const BadRequest& bad) {
        // A bad request is the sender's mistake and its text goes out as it is; other exceptions
        // get "failed: " in front, so the two can be told apart.
        once(errorLine(bad.what()));
    } catch (const std::exception& failure) {
        once(errorLine(std::string("failed: ") + failure.what()));
    } catch (...) {
        once(errorLine("failed"));
    }
}

SimControl::SimControl(rt::MainLoop& loop) : impl_(std::make_unique<Impl>(loop)) {
    // The list is built when asked for, so it includes events added after construction, and "help"
    // itself.
    add("help", "lists the events with a summary of each", [this](const nlohmann::json&) {
        nlohmann::json list = nlohmann::json::object();
        for (const auto& [name, summary] : vocabulary()) list[name] = summary;
        return nlohmann::json{{"events", list}};
    });
}

SimControl::~SimControl() {
    impl_->close();
}

void SimControl::add(std::string event, std::string summary, Handler handler) {
    // Adding a name again replaces the earlier entry, and exactly one of the two handlers is set,
    // which is how handle chooses between them.
    impl_->events[std::move(event)] = Impl::Entry{std::move(summary), std::move(handler), nullptr};
}

void SimControl::addLater(std::string event, std::string summary, LaterHandler handler) {
    impl_->events[std::move(event)] = Impl::Entry{std::move(summary), nullptr, std::move(handler)};
}

std::string SimControl::handle(std::string_view line) {
    std::string reply;
    // Events that answer later are refused here, so the reply arrives before this call returns and
    // may be written to a local variable.
    impl_->handle(line, [&reply](std::string text) { reply = std::move(text); }, false);
    return reply;
}

void SimControl::handle(std::string_view line, std::function<void(std::string)> reply) {
    impl_->handle(line, std::move(reply), true);
}

void SimControl::setUnknownEventNote(std::string note) { impl_->unknownNote = std::move(note); }

std::map<std::string, std::string> SimControl::vocabulary() const {
    std::map<std::string, std::string> list;
    for (const auto& [name, entry] : impl_->events) list[name] = entry.summary;
    return list;
}

bool SimControl::listen(const std::filesystem::path& path, std::string* error) {
    // One listener at a time: a second call leaves the first in place and fails, until close is
    // called. The error text is optional, so the pointer may be null.
    if (impl_->listener) {
        if (error) *error = "already listening on " + impl_->listener->path().string();
        return false;
    }
    impl_->listener = rt::UnixListener::open(path, error);
    if (!impl_->listener) return false;
    impl_->startAccepting();
    return true;
}

void SimControl::close() {
    impl_->close();
}

bool SimControl::isListening() const {
    return impl_->listener != nullptr;
}

void SimControl::setPeerUid(uid_t uid) {
    impl_->peerUid = uid;
}

double SimControl::number(const nlohmann::json& request, const char* key) {
    auto value = optionalNumber(request, key);
    if (!value) throw BadRequest(quotedKey(key) + " is missing (a number)");
    return *value;
}

// A missing key and an explicit null both mean no value, while a wrong type throws. Inside a
// handler that BadRequest becomes the error line of the reply, so handlers need no checks of their
// own.
std::optional<double> SimControl::optionalNumber(const nlohmann::json& request, const char* key) {
    const nlohmann::json* value = member(request, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_number()) throw BadRequest(quotedKey(key) + " must be a number");
    double number = value->get<double>();
    if (!std::isfinite(number)) throw BadRequest(quotedKey(key) + " must be a finite number");
    return number;
}

// The fallback stands in only for a missing key or null; 0, 1 or "true" are refused, not
// converted.
bool SimControl::flag(const nlohmann::json& request, const char* key, bool fallback) {
    const nlohmann::json* value = member(request, key);
    if (!value || value->is_null()) return fallback;
    if (!value->is_boolean()) throw BadRequest(quotedKey(key) + " must be true or false");
    return value->get<bool>();
}

std::string SimControl::text(const nlohmann::json& request, const char* key) {
    auto value = optionalText(request, key);
    if (!value) throw BadRequest(quotedKey(key) + " is missing (a string)");
    return *value;
}

std::optional<std::string> SimControl::optionalText(const nlohmann::json& request,
                                                    const char* key) {
    const nlohmann::json* value = member(request, key);
    if (!value || value->is_null()) return std::nullopt;
    if (!value->is_string()) throw BadRequest(quotedKey(key) + " must be a string");
    return value->get<std::string>();
}

}  // namespace platform
