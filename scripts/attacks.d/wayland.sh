# shellcheck shell=bash disable=SC2154,SC2034
# Attacks through a Wayland compositor, for scripts/attacks (sourced by it;
# run one with `scripts/attacks build/default NAME`). The application starts
# on a headless sway (pixman, one 1920 × 1080 output, XWayland) with its
# island on its layer-shell surface; sway refuses root, so the desktop, its
# bus and the application run as VELKA_ATTACKS_USER (nobody), and the build
# folder must be readable by that user (chmod o+rx along its path).
#
# bigcopy  another program copies 1,000,000 bytes of text and serves each
#          paste with one blocking write() of the whole text, as Qt's data
#          source does (the tests' one-write copier over wlr-data-control,
#          as the program velka_wl_copy); then a program whose copy offers
#          application/x-velkanotch-copy beside its text, the type the
#          application marks its own copies with. Prints the characters
#          the clipboard history recorded of the big copy and how long it
#          took, what the copier's write() returned, whether the other
#          program's copy was recorded, the RSS before and after and the
#          CPU seconds over both. It holds when the history holds the big
#          copy's first 100,000 characters (its cap) within 20 s, the write
#          took the whole text, the marked copy is recorded within 20 s and
#          the application lives on.
# dropped  the application is stopped (SIGSTOP) while sway changes its
#          output VELKA_DROPPED_ROUNDS times (200 by default: scale 2,
#          then back to 1), until the compositor drops the client whose
#          socket no longer takes its events; then it is continued
#          (SIGCONT). Prints how long the changes took, the loss as the
#          log tells it, how long after the continue the application was
#          back on the compositor, drew the island again (black at the top
#          centre of a screenshot, grim) and recorded a copy made then
#          (wl-copy), the RSS before and after and the CPU seconds from the
#          stop until the island was drawn again. It holds when the log
#          tells of the loss and of the new connection, the island is drawn
#          and the copy recorded, each within 30 s, and the application
#          lives on.
#
# Prints its figures on standard error, in lines starting "attacks:".
# Needs sway, Xwayland, grim, wl-copy (wl-clipboard), setpriv and
# /usr/bin/python3 besides what scripts/attacks needs.

wayland_user=${VELKA_ATTACKS_USER:-nobody}
wayland_copier=$build/tests/support/screen/wayland/velka_wl_copy
wayland_history_file() { echo "$home/.local/share/Velka Notch/Clipboard/history.json"; }
wayland_log() { echo "$home/.local/state/VelkaNotch.log"; }

# sway and a session bus, both as the desktop's user; what was missing in
# $wayland_fault. The Wayland socket's name in $wayland_display, sway's
# own in $wayland_ipc.
wayland_desktop() {
    local tool addressfile socket x child
    wayland_fault=
    wayland_sway=
    wayland_display=
    wayland_ipc=
    display=:none
    address=
    as_user=(setpriv --reuid="$wayland_user" --regid="$(id -g "$wayland_user")" --clear-groups --)
    for tool in sway Xwayland grim wl-copy swaymsg setpriv; do
        command -v $tool >/dev/null || { wayland_fault="needs $tool"; return; }
    done
    "${as_user[@]}" test -x "$build/velkanotch" ||
        { wayland_fault="$wayland_user cannot run $build/velkanotch (chmod o+rx along its path)"; return; }
    chown -R "$wayland_user" "$home" "$runtime"
    printf '%s\n' 'output HEADLESS-1 mode 1920x1080 position 0 0 bg #335577 solid_color' \
        'seat seat0 fallback true' 'xwayland force' 'default_border none' >"$home/sway.conf"
    HOME=$home XDG_RUNTIME_DIR=$runtime WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
        WLR_HEADLESS_OUTPUTS=1 start_background "${as_user[@]}" sway -V -c "$home/sway.conf" >"$runtime/sway.log" 2>&1
    wayland_sway=$last
    addressfile=$(mktemp)
    start_background "${as_user[@]}" dbus-daemon --session --nofork --nopidfile --print-address=3 \
        3>"$addressfile" >/dev/null 2>&1
    for _ in $(seq 50); do [ -s "$addressfile" ] && break; sleep 0.1; done
    address=$(head -n1 "$addressfile")
    rm -f "$addressfile"
    for _ in $(seq 100); do
        for socket in "$runtime"/wayland-*; do
            [ -S "$socket" ] && wayland_display=${socket##*/}
        done
        for socket in "$runtime"/sway-ipc.*.sock; do
            [ -S "$socket" ] && wayland_ipc=$socket
        done
        [ -n "$wayland_display" ] && [ -n "$wayland_ipc" ] && break
        sleep 0.1
    done
    # sway names its XWayland's display in its log (with -V).
    for _ in $(seq 100); do
        x=$(grep -o 'Starting Xwayland on :[0-9]*' "$runtime/sway.log" | grep -o '[0-9]*$' | head -n1)
        [ -n "$x" ] && [ -S "/tmp/.X11-unix/X$x" ] && { display=:$x; break; }
        sleep 0.1
    done
    # What sway starts (XWayland, the background) ends with the attack too.
    for child in $(tree_of "$wayland_sway"); do pids+=("$child"); done
    if [ -z "$wayland_display" ] || [ -z "$wayland_ipc" ] || [ -z "$display" ]; then
        wayland_fault="sway did not start: $(tail -n3 "$runtime/sway.log" | tr '\n' ' ')"
    fi
}
# sway asked to end first, so that it takes its XWayland's lock files
# with it.
wayland_end_desktop() {
    [ -n "${wayland_sway:-}" ] || return 0
    wayland_end "$wayland_sway"
    wayland_sway=
}
# The application's own words for the desktop.
wayland_environment() {
    app_env=("WAYLAND_DISPLAY=$wayland_display" "XDG_SESSION_TYPE=wayland" "XDG_CURRENT_DESKTOP=sway")
}
# Runs, or starts in the background ($last), a program of the desktop's user.
wayland_run() {
    XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$wayland_display SWAYSOCK=$wayland_ipc "${as_user[@]}" "$@"
}
wayland_start() {
    XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=$wayland_display SWAYSOCK=$wayland_ipc \
        start_background "${as_user[@]}" "$@"
}
# Ends a program started by wayland_start, and waits for it.
wayland_end() {
    kill -TERM "$1" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
    kill -9 "$1" 2>/dev/null
}
wayland_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}'; }

# What the history holds, from its file: "longest" prints the length of the
# longest text that begins as the copier's letters do; "has TEXT" succeeds
# when a text item is exactly TEXT.
wayland_history() {
    /usr/bin/python3 - "$(wayland_history_file)" "$@" <<'PY'
import json, sys
try:
    items = json.load(open(sys.argv[1], encoding='utf-8'))
except (OSError, ValueError):
    items = []
texts = [i['text'] for i in items if isinstance(i, dict) and i.get('kind') == 'text' and isinstance(i.get('text'), str)]
if sys.argv[2] == 'longest':
    letters = lambda t: all(c == chr(97 + n % 26) for n, c in enumerate(t))
    print(max([len(t) for t in texts if t and letters(t)] or [0]))
else:
    sys.exit(0 if sys.argv[3] in texts else 1)
PY
}

# Whether the island is drawn: black at the top centre of the output, where
# its open hub is.
wayland_island_drawn() {
    local r g b
    read -r r g b < <(wayland_run grim -g "960,40 1x1" -t ppm - 2>/dev/null | tail -c 3 | od -An -tu1)
    [ -n "${b:-}" ] && [ "$r" -lt 40 ] && [ "$g" -lt 40 ] && [ "$b" -lt 40 ]
}
# The time from $2 (`date +%s.%N`) until `$1` (a command) succeeds, as
# "S s", polled every 0.2 s for at most $3 s; "never" when it did not.
wayland_within() {
    local end=$(( $(date +%s) + $3 ))
    while [ "$(date +%s)" -le $end ]; do
        if $1; then echo "$(wayland_since "$2") s"; return 0; fi
        sleep 0.2
    done
    echo never
    return 1
}
wayland_alive() { kill -0 "$app" 2>/dev/null && [ "$(awk '{print $3}' "/proc/$app/stat" 2>/dev/null)" != Z ]; }

# --- bigcopy

desktop_bigcopy() { wayland_desktop; }
environment_bigcopy() { wayland_environment; }
end_bigcopy() { wayland_end_desktop; }

bigcopy_whole() { [ "$(wayland_history longest)" -ge 100000 ]; }
bigcopy_marked() { wayland_history has "theirs, with our mark"; }

attack_bigcopy() {
    bigcopy_ok=no
    [ -z "$wayland_fault" ] || { echo "attacks: bigcopy: $wayland_fault" >&2; return; }
    [ -x "$wayland_copier" ] || { echo "attacks: bigcopy: no $wayland_copier (build the tests)" >&2; return; }
    local before after c0 c1 t0 took marked recorded wrote copier said=$runtime/copier.out
    before=$(resident "$app")
    c0=$(cpu_seconds "$app")
    t0=$(date +%s.%N)
    wayland_start "$wayland_copier" "$runtime/$wayland_display" -n 1000000 text/plain >"$said" 2>&1
    copier=$last
    took=$(wayland_within bigcopy_whole "$t0" 20)
    recorded=$(wayland_history longest)
    # The last paste's write() has returned once its reader closed.
    sleep 1
    wrote=$(grep -o '^wrote -\?[0-9]*' "$said" | tail -n1 | grep -o -- '-\?[0-9]*$')
    grep -q '^copied' "$said" || echo "attacks: bigcopy: the copier made no copy: $(tail -n2 "$said")" >&2
    wayland_end "$copier"
    t0=$(date +%s.%N)
    wayland_start "$wayland_copier" "$runtime/$wayland_display" "theirs, with our mark" \
        application/x-velkanotch-copy text/plain >/dev/null 2>&1
    copier=$last
    marked=$(wayland_within bigcopy_marked "$t0" 20)
    wayland_end "$copier"
    c1=$(cpu_seconds "$app")
    after=$(resident "$app")
    echo "attacks: bigcopy: 1000000 bytes served by one write(), which returned ${wrote:-nothing};" \
        "$recorded characters recorded (cap 100000), whole after: $took;" \
        "the copy marked application/x-velkanotch-copy by another program recorded after: $marked;" \
        "RSS $before -> $after MB; CPU $(awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.2f", b - a}') s" >&2
    [ "$recorded" = 100000 ] && [ "$took" != never ] && [ "${wrote:-}" = 1000000 ] && [ "$marked" != never ] &&
        wayland_alive && bigcopy_ok=yes
}
check_bigcopy() { shown=${bigcopy_ok:-no}; }

# --- dropped

desktop_dropped() { wayland_desktop; }
environment_dropped() { wayland_environment; }
end_dropped() { wayland_end_desktop; }

# How often the log told of a lost connection, and of a new one.
dropped_count() { grep -ac "$1" "$(wayland_log)" 2>/dev/null; }
dropped_lost() { [ "$(dropped_count 'dizgici bağlantısı koptu')" -gt "$dropped_lost0" ]; }
dropped_back() { [ "$(dropped_count 'dizgiciye yeniden bağlanıldı')" -gt "$dropped_back0" ]; }
dropped_copied() { wayland_history has "copied after the loss"; }

attack_dropped() {
    dropped_ok=no
    [ -z "$wayland_fault" ] || { echo "attacks: dropped: $wayland_fault" >&2; return; }
    local rounds=${VELKA_DROPPED_ROUNDS:-200} before after c0 c1 t0 t1 changed first lost back drawn copied loss hub out dropped=no
    # Open on its home page: the island at rest on a screen without a
    # notch draws nothing.
    "${as_user[@]}" "$here/scripts/sim" '{"event":"hubPage","page":"home"}' >/dev/null 2>&1
    first=$(wayland_within wayland_island_drawn "$(date +%s.%N)" 30)
    dropped_lost0=$(dropped_count 'dizgici bağlantısı koptu')
    dropped_back0=$(dropped_count 'dizgiciye yeniden bağlanıldı')
    before=$(resident "$app")
    c0=$(cpu_seconds "$app")
    t0=$(date +%s.%N)
    kill -STOP "$app"
    # shellcheck disable=SC2016
    wayland_run sh -c 'for i in $(seq "$0"); do swaymsg -q output HEADLESS-1 scale 2; swaymsg -q output HEADLESS-1 scale 1; done' \
        "$rounds" >/dev/null 2>&1
    changed=$(wayland_since "$t0")
    kill -CONT "$app"
    t1=$(date +%s.%N)
    lost=$(wayland_within dropped_lost "$t1" 30)
    back=$(wayland_within dropped_back "$t1" 30)
    drawn=$(wayland_within wayland_island_drawn "$t1" 30)
    c1=$(cpu_seconds "$app")
    hub=yes
    read -r _ out < <(island)
    case "$out" in *'"hub":null'* | '') hub=no ;; esac
    # sway says why it let a client go.
    grep -aq "error in client communication (pid $app)" "$runtime/sway.log" && dropped=yes
    loss=$(grep -a 'dizgici bağlantısı koptu' "$(wayland_log)" | tail -n1 | grep -o '(.*)' | head -n1)
    t0=$(date +%s.%N)
    wayland_start wl-copy --foreground -t text/plain "copied after the loss" >/dev/null 2>&1
    local copier=$last
    copied=$(wayland_within dropped_copied "$t0" 30)
    wayland_end "$copier"
    after=$(resident "$app")
    echo "attacks: dropped: island drawn before the stop: $([ "$first" = never ] && echo no || echo yes);" \
        "stopped while sway changed its output $((rounds * 2)) times ($changed s);" \
        "sway dropped it for an error in client communication: $dropped;" \
        "the loss logged ${loss:-(no reason)} after the continue: $lost; back on the compositor after: $back;" \
        "island drawn again after: $drawn, its hub open: $hub; a copy made then recorded after: $copied;" \
        "RSS $before -> $after MB; CPU from the stop until drawn again $(awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.2f", b - a}') s" >&2
    [ "$first" != never ] && [ "$lost" != never ] && [ "$back" != never ] && [ "$drawn" != never ] && [ "$copied" != never ] &&
        wayland_alive && dropped_ok=yes
}
check_dropped() { shown=${dropped_ok:-no}; }
