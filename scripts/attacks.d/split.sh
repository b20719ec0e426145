# shellcheck shell=bash disable=SC2154,SC2034
# A message whose header comes in two parts, for scripts/attacks (sourced by
# it; run it with `scripts/attacks build/default split`):
#
# split   the application reaches its session bus through a byte-for-byte
#         proxy (python3, below) that hands every connection each message
#         naming "Huge" in two parts: its first 8 bytes, then the rest
#         VELKA_SPLIT_HOLD s later (10 by default). A small unicast signal
#         goes to each of the application's connections; the application's
#         CPU seconds over the hold are printed (a reader that spins costs a
#         core for each held connection). It holds when they stay under 1 s,
#         the island answers throughout, and the proxy handed on the rest of
#         every held message.
#
# Prints its figures on standard error, in lines starting "attacks:".

split_proxy_py=$(cat <<'PY'
import os, socket, struct, sys, threading, time

listen_at, bus_at, hold, count_file = sys.argv[1], sys.argv[2], float(sys.argv[3]), sys.argv[4]
bus_path = bus_at.split('unix:path=', 1)[1].split(',', 1)[0]
lock = threading.Lock()
counts = {'held': 0, 'handed': 0}

def note(key):
    with lock:
        counts[key] += 1
        with open(count_file, 'w') as f:
            f.write('%d %d\n' % (counts['held'], counts['handed']))

def send(sock, data, fds):
    if fds:
        socket.send_fds(sock, [data[:1]], fds)
        for fd in fds:
            os.close(fd)
        data = data[1:]
    if data:
        sock.sendall(data)

def up(client, bus):
    try:
        while True:
            data, fds, _, _ = socket.recv_fds(client, 65536, 32)
            if not data:
                break
            send(bus, data, fds)
    except OSError:
        pass
    for s in (client, bus):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

def length(head):
    order = '<' if head[0:1] == b'l' else '>'
    body, = struct.unpack(order + 'I', head[4:8])
    fields, = struct.unpack(order + 'I', head[12:16])
    return ((16 + fields + 7) & ~7) + body

def down(client, bus):
    buf, fds, begun = b'', [], False
    try:
        while True:
            data, more, _, _ = socket.recv_fds(bus, 65536, 32)
            if not data:
                break
            buf += data
            fds += more
            while buf:
                if not begun and buf[:1] not in (b'l', b'B'):
                    end = buf.find(b'\r\n')
                    if end < 0:
                        break
                    send(client, buf[:end + 2], [])
                    buf = buf[end + 2:]
                    continue
                begun = True
                if len(buf) < 16 or len(buf) < length(buf):
                    break
                n = length(buf)
                message, buf = buf[:n], buf[n:]
                theirs, fds = fds, []
                if b'Huge' not in message:
                    send(client, message, theirs)
                    continue
                note('held')
                send(client, message[:8], theirs)
                time.sleep(hold)
                client.sendall(message[8:])
                note('handed')
    except OSError:
        pass
    for s in (client, bus):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
server.bind(listen_at)
server.listen(16)
print('listening', flush=True)
while True:
    client, _ = server.accept()
    bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    bus.connect(bus_path)
    threading.Thread(target=up, args=(client, bus), daemon=True).start()
    threading.Thread(target=down, args=(client, bus), daemon=True).start()
PY
)

# The tests' own sender of large signals, as their header holds it: one
# signal of N pairs to each connection named (pid:N for all of a process's).
split_sender_py=$(sed -n '/R"PY(/,/)PY"/p' "$here/tests/support/services/HugeSignal.h" | sed '1d;$d')

environment_split() {
    split_counts=$runtime/split.counts
    start_background /usr/bin/python3 -c "$split_proxy_py" "$runtime/split.sock" "$address" \
        "${VELKA_SPLIT_HOLD:-10}" "$split_counts" >/dev/null
    # The bus knows the proxied connections by the proxy's process.
    split_proxy=$last
    for _ in $(seq 50); do [ -S "$runtime/split.sock" ] && break; sleep 0.1; done
    app_env=("DBUS_SESSION_BUS_ADDRESS=unix:path=$runtime/split.sock")
}

attack_split() {
    local hold=${VELKA_SPLIT_HOLD:-10} c0 c1 sent held handed
    c0=$(cpu_seconds "$app")
    sent=$(/usr/bin/python3 -c "$split_sender_py" "$address" 1 "pid:$split_proxy" | grep -c '^sent ')
    (sleep "$hold") &
    watch_island $!
    c1=$(cpu_seconds "$app")
    # The rest of the last held message is on its way.
    sleep 1
    read -r held handed <"$split_counts" 2>/dev/null || { held=0; handed=0; }
    split_cpu=$(awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.2f", b - a}')
    echo "attacks: split: $sent connections sent a signal, $held held for $hold s, $handed handed on;" \
        "application CPU over the hold $split_cpu s; longest island round trip $longest s" >&2
    split_ok=no
    awk -v c="$split_cpu" 'BEGIN {exit !(c < 1.0)}' && [ "$held" -gt 0 ] && [ "$held" = "$handed" ] &&
        kill -0 "$app" 2>/dev/null && split_ok=yes
}
check_split() { shown=${split_ok:-no}; }
