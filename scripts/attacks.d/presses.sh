# shellcheck shell=bash disable=SC2154,SC2034
# A key service that presses faster than any person, for scripts/attacks
# (sourced by it; run it with `scripts/attacks build/default presses`):
#
# presses  the application starts on a KDE Wayland session (as the
#          environment says; its island stays on the X server),
#          where the owner of org.kde.kglobalaccel (python3-dbusmock, with
#          the methods the application calls) takes its keys, then sends
#          the search key's press VELKA_PRESSES_RATE times a second (10,000
#          by default) for 10 s. Prints the presses sent, the application's
#          CPU seconds over them and how often the island's search panel was
#          seen to open or close (sampled 20 times a second, so at most 200).
#          It holds when the CPU seconds stay under 9 (obeying every press
#          took 12.5 s in 10 s), the panel changed fewer than 120 times
#          and the island answers after.
#
# Prints its figures on standard error, in lines starting "attacks:".
# Needs python3-dbusmock and gdbus.

presses_mock() {  # method, then its arguments as gdbus takes them
    gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel -m "org.freedesktop.DBus.Mock.$1" "${@:2}" \
        >/dev/null
}

environment_presses() {
    start_background /usr/bin/python3 -m dbusmock org.kde.kglobalaccel /kglobalaccel org.kde.KGlobalAccel \
        >/dev/null 2>&1
    wait_name org.kde.kglobalaccel
    presses_mock AddMethod org.kde.KGlobalAccel doRegister as '' ''
    presses_mock AddMethod org.kde.KGlobalAccel setShortcut asaiu ai "ret = dbus.Array(args[1], signature='i')"
    presses_mock AddMethod org.kde.KGlobalAccel unregister ss b 'ret = True'
    presses_mock AddMethod org.kde.KGlobalAccel setInactive as '' ''
    presses_mock AddMethod org.kde.KGlobalAccel Burst i '' \
        "for _ in range(args[0]): self.EmitSignal('org.kde.kglobalaccel.Component', 'globalShortcutPressed', 'ssx', ['velkanotch', 'search', 12])"
    # A Wayland session's keys come from the desktop's service (no portal
    # answers here); the island itself stays on the X server.
    app_env=("XDG_CURRENT_DESKTOP=KDE" "WAYLAND_DISPLAY=velka-no-compositor" "QT_QPA_PLATFORM=xcb")
}

presses_open() {  # 1 while the search panel is open
    local out
    read -r _ out < <(island)
    case "$out" in *'"hub":"search"'*) echo 1 ;; *) echo 0 ;; esac
}

attack_presses() {
    local rate=${VELKA_PRESSES_RATE:-10000} c0 c1 sent=0 changes=0 was now sampler end
    for _ in $(seq 100); do
        gdbus call --session -d org.kde.kglobalaccel -o /kglobalaccel \
            -m org.freedesktop.DBus.Mock.GetMethodCalls setShortcut 2>/dev/null | grep -q velkanotch && break
        sleep 0.1
    done
    # The panel, sampled while the presses come.
    (
        was=$(presses_open)
        changes=0
        end=$(( $(date +%s) + 11 ))
        while [ "$(date +%s)" -lt $end ]; do
            now=$(presses_open)
            [ "$now" != "$was" ] && changes=$((changes + 1))
            was=$now
            sleep 0.05
        done
        echo "$changes" >"$runtime/presses.changes"
    ) &
    sampler=$!
    c0=$(cpu_seconds "$app")
    for _ in $(seq 10); do
        end=$(( $(date +%s%N) + 1000000000 ))
        gdbus call --session -t 60 -d org.kde.kglobalaccel -o /kglobalaccel -m org.kde.KGlobalAccel.Burst "$rate" \
            >/dev/null && sent=$((sent + rate))
        while [ "$(date +%s%N)" -lt $end ]; do sleep 0.05; done
    done
    c1=$(cpu_seconds "$app")
    wait "$sampler"
    changes=$(cat "$runtime/presses.changes" 2>/dev/null || echo 0)
    local answered=no out
    read -r _ out < <(island)
    case "$out" in *'"ok":true'*) kill -0 "$app" 2>/dev/null && answered=yes ;; esac
    echo "attacks: presses: $sent presses sent over 10 s; application CPU $(awk -v a="$c0" -v b="$c1" \
        'BEGIN {printf "%.2f", b - a}') s; search panel seen to change $changes times; island answers: $answered" >&2
    presses_ok=no
    awk -v a="$c0" -v b="$c1" 'BEGIN {exit !(b - a < 9)}' && [ "$changes" -lt 120 ] && [ "$answered" = yes ] &&
        presses_ok=yes
}
check_presses() { shown=${presses_ok:-no}; }
