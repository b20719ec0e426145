# shellcheck shell=bash disable=SC2154,SC2034
# A 40 MB signal to every connection of the application, for scripts/attacks
# (sourced by it; run it with `scripts/attacks build/default bigsignal`):
#
# bigsignal  any client of the session bus (here the tests' own sender,
#            tests/support/services/HugeSignal.h) sends one unicast signal
#            of 1,000,000 (ss) pairs, about 40 MB, to each connection the
#            application has on the bus, VELKA_BIGSIGNAL_ROUNDS times (3 by
#            default). Prints the application's RSS before and after, its
#            CPU seconds over the attack and the cuts its log tells of. It
#            holds when the RSS grows by less than 100 MB, a cut is logged
#            for each signal to one of the application's own connections
#            (the toolkit's, for the status item, keeps a signal nobody
#            listens to as its bytes and logs nothing) and the island
#            answers afterwards.
#
# Prints its figures on standard error, in lines starting "attacks:".

bigsignal_sender_py=$(sed -n '/R"PY(/,/)PY"/p' "$here/tests/support/services/HugeSignal.h" | sed '1d;$d')

attack_bigsignal() {
    local rounds=${VELKA_BIGSIGNAL_ROUNDS:-3} log=$home/.local/state/VelkaNotch.log
    local before after c0 c1 sent=0 round cuts=0 end
    before=$(resident "$app")
    c0=$(cpu_seconds "$app")
    for round in $(seq "$rounds"); do
        sent=$(/usr/bin/python3 -c "$bigsignal_sender_py" "$address" 1000000 "pid:$app" | grep -c '^sent ')
        # Each connection reads (and cuts) its signal while the next is sent.
        end=$(( $(date +%s) + 60 ))
        while [ "$(date +%s)" -lt $end ]; do
            cuts=$(grep -c 'kesildi' "$log" 2>/dev/null || true)
            [ "${cuts:-0}" -ge $(( round * (sent - 1) )) ] && break
            sleep 0.2
        done
    done
    sleep 2
    c1=$(cpu_seconds "$app")
    after=$(resident "$app")
    local answered=no out
    read -r _ out < <(island)
    case "$out" in *'"ok":true'*) kill -0 "$app" 2>/dev/null && answered=yes ;; esac
    echo "attacks: bigsignal: $rounds rounds to $sent connections; RSS $before -> $after MB;" \
        "CPU $(awk -v a="$c0" -v b="$c1" 'BEGIN {printf "%.2f", b - a}') s; $cuts cuts logged;" \
        "island answers: $answered" >&2
    bigsignal_ok=no
    [ $(( after - before )) -lt 100 ] && [ "$answered" = yes ] &&
        [ "${cuts:-0}" -ge $(( rounds * (sent - 1) )) ] && bigsignal_ok=yes
}
check_bigsignal() { shown=${bigsignal_ok:-no}; }
