#pragma once
// MPRIS peers that misbehave, for tests: a python3 process on the bus the
// test names (never the machine's own), in one of these modes:
// - "silent N": owns N player names and never reads a message, so every
//   call to them times out;
// - "trackless N": owns N player names that answer at once, with no track;
// - "flood SECONDS": one player ("org.mpris.MediaPlayer2.flood") that, once
//   told "go" on its input, sends PropertiesChanged at up to 10 kHz for
//   that long, each with another title, then settles on "After the flood"
//   and says "done";
// - "huge N": one player ("org.mpris.MediaPlayer2.huge") whose every
//   GetAll answers about 6 MB: its track ("Real track" by "Huge") beside
//   arrays of N strings, numbers, lists and dictionaries;
// - "churn N": N players, one every 0.2 s ("org.mpris.MediaPlayer2.churnI",
//   each on a connection of its own, playing "Churn I"), each leaving the
//   bus with its connection after 0.05 s (odd I) or 0.45 s (even I); says
//   "done" once the last has left.
// The peer says "ready" once its names are on the bus. It ends with its
// object, and with the test process (PR_SET_PDEATHSIG) if that dies first.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <poll.h>
#include <string>
#include <vector>

namespace mpristest {

inline const char* const kHostileMprisScript = R"PY(
import sys, time
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib

mode, count = sys.argv[1], int(sys.argv[2])
PLAYER = 'org.mpris.MediaPlayer2.Player'
PATH = '/org/mpris/MediaPlayer2'

if mode == 'silent':
    bus = dbus.SessionBus()
    for i in range(count):
        bus.request_name('org.mpris.MediaPlayer2.silent%d' % i)
    print('ready', flush=True)
    time.sleep(600)
    sys.exit(0)

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

def track(title):
    m = {'mpris:trackid': dbus.ObjectPath('/org/velka/track/' + str(abs(hash(title)))),
         'xesam:title': title, 'xesam:artist': dbus.Array(['Peer'], signature='s'),
         'mpris:length': dbus.Int64(300 * 1000000)}
    return dbus.Dictionary(m, signature='sv')

class Player(dbus.service.Object):
    def __init__(self, name, properties, connection=bus):
        self.properties = properties
        self.names = [dbus.service.BusName(name, connection)]
        dbus.service.Object.__init__(self, connection, PATH)

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return self.properties.get(prop, dbus.String(''))

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface != PLAYER: return dbus.Dictionary({'Identity': 'Peer'}, signature='sv')
        return dbus.Dictionary(self.properties, signature='sv')

    @dbus.service.signal('org.freedesktop.DBus.Properties', signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

players = []
if mode == 'huge':
    junk = {'mpris:trackid': dbus.ObjectPath('/org/velka/track/huge'), 'xesam:title': 'Real track',
            'xesam:artist': dbus.Array(['Huge'], signature='s'),
            'mpris:length': dbus.Int64(200 * 1000000),
            'xesam:genre': dbus.Array(['genre %06d' % i for i in range(count)], signature='s'),
            'xesam:comment': dbus.Array(['comment %06d' % i for i in range(count)], signature='s'),
            'velka:numbers': dbus.Array(range(count), signature='x'),
            'velka:lists': dbus.Array([dbus.Array(['x'], signature='s')] * count, signature='as'),
            'velka:maps': dbus.Array([dbus.Dictionary({'k': dbus.Int32(1)}, signature='sv')] * count,
                                     signature='a{sv}')}
    players.append(Player('org.mpris.MediaPlayer2.huge', {
        'PlaybackStatus': 'Playing', 'Metadata': dbus.Dictionary(junk, signature='sv'),
        'Position': dbus.Int64(0), 'Rate': 1.0}))
elif mode == 'trackless':
    for i in range(count):
        bus.request_name('org.mpris.MediaPlayer2.trackless%d' % i)
    players.append(Player('org.mpris.MediaPlayer2.trackless', {
        'PlaybackStatus': 'Stopped', 'Metadata': dbus.Dictionary({}, signature='sv'),
        'Position': dbus.Int64(0), 'Rate': 1.0}))
elif mode == 'flood':
    p = Player('org.mpris.MediaPlayer2.flood', {
        'PlaybackStatus': 'Playing', 'Metadata': track('Before the flood'),
        'Position': dbus.Int64(0), 'Rate': 1.0})
    players.append(p)
    def flood(source, condition):
        if sys.stdin.readline().strip() != 'go': return True
        start = time.monotonic()
        end = start + count
        i = 0
        while time.monotonic() < end:
            i += 1
            p.PropertiesChanged(PLAYER, {'Metadata': track('Flood %d' % i), 'PlaybackStatus': 'Playing'}, [])
            # 10,000 a second at most.
            if i % 100 == 0:
                ahead = start + i / 10000.0 - time.monotonic()
                if ahead > 0: time.sleep(ahead)
        p.properties['Metadata'] = track('After the flood')
        p.PropertiesChanged(PLAYER, {'Metadata': p.properties['Metadata']}, [])
        print('done %d' % i, flush=True)
        return False
    GLib.io_add_watch(sys.stdin, GLib.IO_IN, flood)
elif mode == 'churn':
    import os, dbus.bus
    address = os.environ['DBUS_SESSION_BUS_ADDRESS']
    started = [0]
    def leave(player, connection):
        player.remove_from_connection()
        connection.close()
        players.remove(player)
        if started[0] == count and not players: print('done', flush=True)
        return False
    def come():
        i = started[0]
        started[0] += 1
        connection = dbus.bus.BusConnection(address)
        player = Player('org.mpris.MediaPlayer2.churn%d' % i, {
            'PlaybackStatus': 'Playing', 'Metadata': track('Churn %d' % i),
            'Position': dbus.Int64(0), 'Rate': 1.0}, connection)
        players.append(player)
        GLib.timeout_add(50 if i % 2 else 450, leave, player, connection)
        return started[0] < count
    GLib.timeout_add(200, come)
print('ready', flush=True)
GLib.MainLoop().run()
)PY";

class HostilePeer {
public:
    HostilePeer(const std::string& busAddress, const std::string& mode, int count) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::dup2(in[0], STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            const int null = ::open("/dev/null", O_RDWR);
            ::dup2(null, STDERR_FILENO);
            ::setenv("DBUS_SESSION_BUS_ADDRESS", busAddress.c_str(), 1);
            const std::string n = std::to_string(count);
            ::execl("/usr/bin/python3", "python3", "-c", kHostileMprisScript, mode.c_str(), n.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        input_ = in[1];
        output_ = out[0];
    }
    ~HostilePeer() {
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    HostilePeer(const HostilePeer&) = delete;
    HostilePeer& operator=(const HostilePeer&) = delete;

    static bool available() { return ::access("/usr/bin/python3", X_OK) == 0; }
    pid_t pid() const { return pid_; }

    // The peer's next line, or none when it ends or `limit` passes.
    std::optional<std::string> line(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const auto end = std::chrono::steady_clock::now() + limit;
        for (;;) {
            if (const size_t newline = buffer_.find('\n'); newline != std::string::npos) {
                std::string out = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return out;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || output_ < 0) return std::nullopt;
            pollfd wait{output_, POLLIN, 0};
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) continue;
            char chunk[512];
            const ssize_t n = ::read(output_, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }
    bool ready() { return line() == std::optional<std::string>("ready"); }
    void tell(const std::string& text) {
        const std::string withNewline = text + "\n";
        [[maybe_unused]] const ssize_t n = ::write(input_, withNewline.data(), withNewline.size());
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::string buffer_;
};

}  // namespace mpristest
