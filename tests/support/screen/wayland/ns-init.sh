#!/bin/sh
# The first process of a test desktop's namespace (started by unshare with
# its own mount, network and process namespaces and /proc): BASE UID TOOL.
# A private /tmp keeps the desktop's X sockets and lock files, and so its
# display numbers, apart from every other test's; loopback is the only
# network; a passwd entry for UID (sway refuses root, dbus-daemon wants a
# name for its user) exists in this namespace only, with BASE/home as home.
set -e
base=$1 uid=$2 tool=$3
# A checkout under /tmp (its build's tools, its scripts) stays visible
# through the private /tmp.
keep=
case "$tool" in /tmp/?*) keep=/tmp/$(echo "${tool#/tmp/}" | cut -d/ -f1) ;; esac
if [ -n "$keep" ]; then
  mkdir -p "$base/outer-tmp"
  mount --bind /tmp "$base/outer-tmp"
fi
mount -t tmpfs -o mode=1777,size=256m velka-wl /tmp
if [ -n "$keep" ]; then
  mkdir -p "$keep"
  mount --bind "$base/outer-tmp${keep#/tmp}" "$keep"
fi
mkdir -p /tmp/.X11-unix /tmp/.ICE-unix
chmod 1777 /tmp/.X11-unix /tmp/.ICE-unix
ip link set lo up 2>/dev/null || true
mkdir -p "$base/etc"
cp /etc/passwd "$base/etc/passwd"
cp /etc/group "$base/etc/group"
echo "velkatest:x:$uid:$uid:VelkaNotch test:$base/home:/bin/sh" >> "$base/etc/passwd"
echo "velkatest:x:$uid:" >> "$base/etc/group"
mount --bind "$base/etc/passwd" /etc/passwd
mount --bind "$base/etc/group" /etc/group
echo ready
exec "$tool" reap > /dev/null 2>&1 < /dev/null
