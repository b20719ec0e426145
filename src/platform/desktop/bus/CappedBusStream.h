#pragma once
// A bus connection that never takes a huge message whole.
//
// GIO parses every message it reads into a tree of values at once, and a
// peer's 6 MB answer of 100,000-element arrays costs some hundred megabytes
// there, most of which the allocator keeps. A connection made here reads
// the bus through a stream of its own that looks at each message's header
// first:
// - A message of at most `Caps::messageBytes` passes untouched.
// - A larger one, up to `Caps::refusedBytes`, is read and written anew with
//   every array cut to `Caps::arrayElements` elements, every string to
//   `Caps::stringBytes` (at a character), and the whole body to about
//   `Caps::messageBytes`: a player's title survives beside its junk. Byte
//   arrays (pictures), which GIO reads as one block, are kept up to
//   `Caps::byteArrayBytes` each.
// - A larger one still, or one that does not read as a message, is dropped
//   unread (a call waiting for it ends at its time limit).
// Each cut or drop is told to the `log` function once, on the thread that
// reads the connection.
//
// Over a local socket the connection asks the bus for descriptors and hands
// each message the ones that came with it, as GIO's own connection does.
#include <gio/gio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform::dbus {

struct Caps {
    size_t messageBytes = 1024 * 1024;
    size_t refusedBytes = 64 * 1024 * 1024;
    size_t arrayElements = 4096;
    size_t stringBytes = 64 * 1024;
    size_t byteArrayBytes = 16 * 1024 * 1024;
    // Deeper messages are dropped (the bus itself allows 64).
    int depth = 64;
};

// A whole message (its fixed header, fields and body) written anew within
// `caps`; none when it does not read as a message of its signature.
std::optional<std::string> capMessage(std::string_view message, const Caps& caps);

// The total length of the message whose first 16 bytes are `header`; none
// when they are no message header.
std::optional<uint64_t> messageLength(std::string_view header);

using CapLog = std::function<void(const std::string& line)>;

// As g_dbus_connection_new_for_address, authenticating as a client of a
// message bus, but reading through the capping stream.
void newCappedConnection(const std::string& address, const Caps& caps, CapLog log,
                         GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data);
GDBusConnection* newCappedConnectionFinish(GAsyncResult* result, GError** error);

}  // namespace platform::dbus
