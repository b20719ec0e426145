#pragma once
// A session client that sends one unicast signal of `pairs` (ss) pairs (40
// bytes each: 1,000,000 make 40 MB) to each connection named, as any client
// of a session bus may. It writes the message itself on a socket of its own
// (python3, no bus library), so that the sender costs the test's process
// nothing. Names: unique names, or `pid:N` for every connection of process N.
// It prints "sent NAME" for each, then "done", and ends.
#include <string>
#include <vector>

#include "rt/Process.h"

namespace testsupport {

inline const char* const kHugeSignalScript = R"PY(
import os, socket, struct, sys

address, pairs, targets = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
path = address.split('unix:path=', 1)[1].split(',', 1)[0]

def pad(b, n):
    return b + b'\0' * ((-len(b)) % n)

def text(v):
    v = v.encode()
    return struct.pack('<I', len(v)) + v + b'\0'

def message(kind, serial, fields, body=b'', signature=''):
    if signature:
        fields = fields + [(8, 'g', signature)]
    f = b''
    for code, kind_of, value in fields:
        f = pad(f, 8) + bytes([code, 1]) + kind_of.encode() + b'\0'
        if kind_of == 'g':
            f += bytes([len(value)]) + value.encode() + b'\0'
        else:
            f = pad(f, 4) + text(value)
    head = b'l' + bytes([kind, 0, 1]) + struct.pack('<III', len(body), serial, len(f)) + f
    return pad(head, 8) + body

def call(serial, member, signature='', body=b''):
    return message(1, serial, [(1, 'o', '/org/freedesktop/DBus'), (2, 's', 'org.freedesktop.DBus'),
                               (3, 's', member), (6, 's', 'org.freedesktop.DBus')], body, signature)

sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
sock.connect(path)
sock.sendall(b'\0AUTH EXTERNAL ' + str(os.getuid()).encode().hex().encode() + b'\r\n')
line = b''
while not line.endswith(b'\r\n'):
    line += sock.recv(1)
assert line.startswith(b'OK'), line
sock.sendall(b'BEGIN\r\n' + call(1, 'Hello'))
stream = sock.makefile('rb')

def replies():
    while True:
        fixed = stream.read(16)
        _, kind, _, _, length, serial, fields = struct.unpack('<cBBBIII', fixed)
        rest = stream.read(((16 + fields + 7) & ~7) - 16 + length)
        yield kind, fixed + rest, (16 + fields + 7) & ~7

def reply_to(serial):
    for kind, whole, start in replies():
        if kind in (2, 3) and struct.pack('<I', serial) in whole[16:start]:
            return kind, whole[start:]

serial = 2
names = []
for target in targets:
    if not target.startswith('pid:'):
        names.append(target)
        continue
    pid = int(target[4:])
    sock.sendall(call(serial, 'ListNames'))
    kind, body = reply_to(serial)
    serial += 1
    listed, at, end = [], 4, 4 + struct.unpack('<I', body[:4])[0]
    while at < end:
        at = (at + 3) & ~3
        n = struct.unpack('<I', body[at:at + 4])[0]
        listed.append(body[at + 4:at + 4 + n].decode())
        at += 5 + n
    for name in listed:
        if not name.startswith(':'):
            continue
        sock.sendall(call(serial, 'GetConnectionUnixProcessID', 's', text(name)))
        kind, body = reply_to(serial)
        serial += 1
        if kind == 2 and struct.unpack('<I', body[:4])[0] == pid:
            names.append(name)

element = text('k' * 3) + text('v' * 27)
assert len(element) == 40
body = struct.pack('<I', len(element) * pairs) + b'\0' * 4 + element * pairs
for name in names:
    sock.sendall(message(4, serial, [(1, 'o', '/org/example/Huge'), (2, 's', 'org.example.Huge'),
                                     (3, 's', 'Huge'), (6, 's', name)], body, 'a(ss)'))
    serial += 1
    print('sent', name, flush=True)
print('done', flush=True)
)PY";

// Runs the sender to its end (the bus takes each message whole before it
// goes on): its output lines.
inline std::vector<std::string> sendHugeSignals(const std::string& busAddress, int pairs,
                                                const std::vector<std::string>& targets) {
    rt::Command c{"/usr/bin/python3", {"-c", kHugeSignalScript, busAddress, std::to_string(pairs)}};
    c.arguments.insert(c.arguments.end(), targets.begin(), targets.end());
    const auto run = rt::run(c, {.timeout = std::chrono::seconds(120)});
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < run.out.size()) {
        const size_t end = run.out.find('\n', at);
        lines.push_back(run.out.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

}  // namespace testsupport
