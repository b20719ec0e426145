# Artwork bombs, sourced by scripts/attacks:
#
#   artwork  a player that changes track every second for 60 s, each track's
#            artwork another 40000 × 40000 PNG of about 6 MB (file://), then
#            "Plain track" with a 600 × 600 artwork of a known colour;
#   artdata  the same with each bomb sent inside the URL, as the 8 MB of
#            base64 text of a data: URL some players send;
#   shots    six such pictures appearing at once in the screenshot tool's
#            folder, then a plain screenshot, whose alert must come within
#            2 s and after every earlier one.
#
# The real item counts as shown once its title and its artwork's colour (or
# the plain screenshot's alert) are there. VELKA_ARTWORK_SECONDS shortens the
# rotation when trying the replay out.

# Writes PNGs without any image library ("bomb OUT": 40000 × 40000 of one
# colour, whose identical rows deflate about a thousandfold; "plain OUT W H
# RRGGBB"), and plays the rotating player ("rotate MODE BOMB FOLDER SECONDS
# REAL"): "org.mpris.MediaPlayer2.bombs", playing, a track a second with
# another bomb as its artwork (the bomb with a note of its own, so no two
# are the same file or the same text), then "Plain track" with the real
# artwork, and "done" on its output.
bombs_py=$(cat <<'PY'
import base64, os, struct, sys, time, zlib

def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))

def png(width, height, idat, note=b''):
    out = b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0))
    if note: out += chunk(b'tEXt', b'Comment\0' + note)
    return out + chunk(b'IDAT', idat) + chunk(b'IEND', b'')

def solid(width, height, rgba):
    row = b'\0' + bytes(rgba) * width
    return zlib.compress(row * height, 9)

def bomb(side):
    # Rows compressed in blocks that each end in a full flush: every block
    # deflates alone, so one block stands for all, and only the checksum
    # walks the whole picture.
    rows = 64
    block_rows = b'\0' + b'\x30\x60\x90\xff' * side
    block = block_rows * rows
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    once = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    again = c.compress(block) + c.flush(zlib.Z_FULL_FLUSH)
    assert once == again
    blocks, rest = divmod(side, rows)
    tail = c.compress(block_rows * rest) + c.flush(zlib.Z_FINISH)
    adler = 1
    for _ in range(blocks): adler = zlib.adler32(block, adler)
    adler = zlib.adler32(block_rows * rest, adler)
    return b'\x78\xda' + once * blocks + tail + struct.pack('>I', adler)

what = sys.argv[1]
if what == 'bomb':
    open(sys.argv[2], 'wb').write(png(40000, 40000, bomb(40000)))
    sys.exit(0)
if what == 'plain':  # OUT WIDTH HEIGHT RRGGBB
    w, h, colour = int(sys.argv[3]), int(sys.argv[4]), bytes.fromhex(sys.argv[5])
    open(sys.argv[2], 'wb').write(png(w, h, solid(w, h, colour + b'\xff')))
    sys.exit(0)

# rotate MODE BOMB FOLDER SECONDS REAL
import dbus, dbus.service, dbus.mainloop.glib
from gi.repository import GLib
mode, bomb_file, folder, seconds, real = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), sys.argv[6]
PLAYER = 'org.mpris.MediaPlayer2.Player'
bomb = open(bomb_file, 'rb').read()
head, rest = bomb[:33], bomb[33:]  # the signature and IHDR, then the rest

def art(i):
    data = head + chunk(b'tEXt', b'Comment\0track %d' % i) + rest
    if mode == 'data':
        return 'data:image/png;base64,' + base64.b64encode(data).decode()
    path = os.path.join(folder, 'bomb-%03d.png' % i)
    open(path, 'wb').write(data)
    return 'file://' + path

def track(i, title, url):
    return dbus.Dictionary({'mpris:trackid': dbus.ObjectPath('/org/velka/bombs/%d' % i),
                            'xesam:title': title, 'xesam:artist': dbus.Array(['Bombs'], signature='s'),
                            'mpris:length': dbus.Int64(300 * 1000000), 'mpris:artUrl': url},
                           signature='sv')

dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
bus = dbus.SessionBus()

class Player(dbus.service.Object):
    def __init__(self):
        self.properties = {'PlaybackStatus': 'Playing', 'Metadata': track(0, 'Bomb 0', art(0)),
                           'Position': dbus.Int64(0), 'Rate': dbus.Double(1.0)}
        self.name = dbus.service.BusName('org.mpris.MediaPlayer2.bombs', bus)
        dbus.service.Object.__init__(self, bus, '/org/mpris/MediaPlayer2')

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='ss', out_signature='v')
    def Get(self, interface, prop):
        return self.properties.get(prop, dbus.String(''))

    @dbus.service.method('org.freedesktop.DBus.Properties', in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        if interface != PLAYER: return dbus.Dictionary({'Identity': 'Bombs'}, signature='sv')
        return dbus.Dictionary(self.properties, signature='sv')

    @dbus.service.signal('org.freedesktop.DBus.Properties', signature='sa{sv}as')
    def PropertiesChanged(self, interface, changed, invalidated):
        pass

player = Player()
start = time.monotonic()
step = [0]

def next_track():
    step[0] += 1
    i = step[0]
    if i < seconds:
        player.properties['Metadata'] = track(i, 'Bomb %d' % i, art(i))
    else:
        player.properties['Metadata'] = track(i, 'Plain track', 'file://' + real)
    player.PropertiesChanged(PLAYER, {'Metadata': player.properties['Metadata']}, [])
    if i < seconds:
        GLib.timeout_add(max(1, int((start + i + 1 - time.monotonic()) * 1000)), next_track)
    else:
        print('done', flush=True)
    return False

print('ready', flush=True)
GLib.timeout_add(1000, next_track)
GLib.MainLoop().run()
PY
)

# The colour of the real artwork, and of the plain screenshot.
plain_colour=2090e0

bombs() { /usr/bin/python3 -c "$bombs_py" "$@"; }

# The pictures, made before the application starts.
make_art() {
    mkdir -p "$home/art"
    bombs bomb "$home/art/bomb.png"
    bombs plain "$home/art/real.png" 600 600 $plain_colour
}
# Starts the rotating player in mode $1 and returns once it said "done",
# keeping the longest round trip of the whole rotation.
rotate_bombs() {
    local log="$home/rotate.log"
    : >"$log"
    start_background /usr/bin/python3 -c "$bombs_py" rotate "$1" "$home/art/bomb.png" "$home/art" \
        "${VELKA_ARTWORK_SECONDS:-60}" "$home/art/real.png" >"$log" 2>&1
    local player=$last
    (while ! grep -q '^done' "$log" && kill -0 "$player" 2>/dev/null; do sleep 0.05; done) &
    watch_island $!
    grep -q '^done' "$log" || echo "attacks: the rotating player ended early: $(tail -n3 "$log")" >&2
}

# Waits up to $1 s for "Plain track" and its artwork's colour; sets $shown,
# and $longest as it asks.
plain_track_within() {
    local end=$(( $(date +%s%N) + $1 * 1000000000 )) took out item
    shown=no
    while [ "$(date +%s%N)" -lt $end ]; do
        read -r took out < <(island media)
        longest=$(awk -v a="$took" -v b="$longest" 'BEGIN {print (a > b ? a : b)}')
        item=${out#*\"media\":}
        case "$item" in '{'*'"title":"Plain track"'*) ;; *) sleep 0.1; continue ;; esac
        case "$out" in *'"artwork":{"color":"#'$plain_colour'"'*) shown=yes; return ;; esac
        sleep 0.1
    done
    [ -n "${VELKA_ATTACKS_VERBOSE:-}" ] && echo "attacks: plain track not shown; media: ${out:0:400}" >&2
}

prepare_artwork() { make_art; }
attack_artwork() { rotate_bombs file; }
check_artwork() { plain_track_within "${VELKA_ATTACKS_WAIT:-2}"; }
prepare_artdata() { make_art; }
attack_artdata() { rotate_bombs data; }
check_artdata() { check_artwork; }

# The screenshot tool's folder, which the application watches from its start.
# The shots are made beside it before the application starts.
prepare_shots() {
    local staging="$home/Pictures/.staging" i
    mkdir -p "$home/Pictures/Screenshots" "$staging"
    bombs bomb "$staging/bomb.png"
    for i in 1 2 3 4 5 6; do
        cp "$staging/bomb.png" "$staging/Screenshot from 2026-01-01 10-00-0$i.png"
    done
    bombs plain "$staging/plain.png" 1512 982 $plain_colour
}
attack_shots() {
    local folder="$home/Pictures/Screenshots" staging="$home/Pictures/.staging"
    # All six at once, as renames within the folder's file system; their
    # alerts are followed for a second, then the plain one comes.
    shots_seen="" shots_disordered=no
    mv "$staging"/Screenshot*.png "$folder/"
    follow_shot_alerts $(( $(date +%s%N) + 1000000000 )) 0
    mv "$staging/plain.png" "$folder/Screenshot from 2026-01-01 10-00-09.png"
}
# Polls the island's alert until $1 (nanoseconds), adding each new shot's
# digit to $shots_seen; sets $shown once the plain shot's (9) came before $2.
# An earlier shot's alert after a later one's sets $shots_disordered.
follow_shot_alerts() {
    local now took out alert
    while now=$(date +%s%N); [ "$now" -lt "$1" ]; do
        read -r took out < <(island)
        longest=$(awk -v a="$took" -v b="$longest" 'BEGIN {print (a > b ? a : b)}')
        alert=$(sed -n 's/.*"alert":"screenshot-Screenshot from 2026-01-01 10-00-0\([0-9]\)\.png".*/\1/p' <<<"$out")
        if [ -n "$alert" ] && [ "${shots_seen: -1}" != "$alert" ]; then
            if [ -n "$shots_seen" ] && [ "$alert" -lt "${shots_seen: -1}" ]; then
                echo "attacks: screenshot alerts out of order: $shots_seen then $alert" >&2
                shots_disordered=yes
                return
            fi
            shots_seen+=$alert
            [ "$alert" = 9 ] && [ "$now" -le "$2" ] && shown=yes
        fi
        sleep 0.1
    done
    return 0
}
# The plain screenshot's alert within the wait, and no earlier shot's alert
# after it for 3 s more: the alerts seen name the shots in the order they
# came.
check_shots() {
    local deadline
    deadline=$(( $(date +%s%N) + ${VELKA_ATTACKS_WAIT:-2} * 1000000000 ))
    shown=no
    follow_shot_alerts $(( deadline + 3000000000 )) $deadline
    [ "$shots_disordered" = yes ] && shown=no
    [ -n "${VELKA_ATTACKS_VERBOSE:-}" ] && echo "attacks: screenshot alerts seen: ${shots_seen:-none}" >&2
}
