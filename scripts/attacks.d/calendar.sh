# shellcheck shell=bash disable=SC2154,SC2034
# A busy calendar server, for scripts/attacks (sourced by it; run it with
# `scripts/attacks build/default edsbusy`):
#
# edsbusy  Evolution Data Server's own local calendar (its calendar.ics)
#          holds 100,000 events 20 s apart around now and a meeting 3
#          minutes ahead; the server (its source registry and calendar
#          factory, on the attack's bus) runs, and the application starts
#          after it. The meeting's island must show within 10 s of the start,
#          the application must count about 4,320 events in the next 24
#          hours (4,000 to 4,400, from its log), its resident peak must stay
#          under 160 MB, and the server's calendar.ics must never be read
#          as a file beside the server (no cut of that file in the log).
#
# Prints its figures on standard error, in lines starting "attacks:".
# Needs evolution-data-server and /usr/bin/python3 besides what
# scripts/attacks needs.

edsbusy_registry=/usr/libexec/evolution-source-registry
edsbusy_factory=/usr/libexec/evolution-calendar-factory

prepare_edsbusy() {
    local folder=$home/.local/share/evolution/calendar/system
    mkdir -p "$folder"
    /usr/bin/python3 - "$folder/calendar.ics" <<'PY'
import sys, time
def at(t):
    return time.strftime("%Y%m%dT%H%M%SZ", time.gmtime(t))
now = int(time.time())
first = now - 20 * 50000
out = ["BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//attacks//EN\r\n"]
for i in range(100000):
    s = first + 20 * i
    out.append("BEGIN:VEVENT\r\nUID:busy-%d@attacks\r\nDTSTAMP:%s\r\nDTSTART:%s\r\nDTEND:%s\r\n"
               "SUMMARY:Busy\r\nEND:VEVENT\r\n" % (i, at(s), at(s), at(s + 10)))
m = now + 180
out.append("BEGIN:VEVENT\r\nUID:meeting@attacks\r\nDTSTAMP:%s\r\nDTSTART:%s\r\nDTEND:%s\r\n"
           "SUMMARY:Design review\r\nDESCRIPTION:Join\\nhttps://zoom.us/j/123\r\nEND:VEVENT\r\n"
           % (at(now), at(m), at(m + 1800)))
out.append("END:VCALENDAR\r\n")
open(sys.argv[1], "w").write("".join(out))
PY
}

attack_edsbusy() {
    edsbusy_faults=()
    if [ ! -x "$edsbusy_registry" ] || [ ! -x "$edsbusy_factory" ]; then
        edsbusy_faults+=("evolution-data-server missing")
        return
    fi
    # The server runs before the application, as on a GNOME desktop: the
    # start the attacks made is ended, and the application started again
    # once the server answers.
    kill -TERM "$app"
    for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$app" 2>/dev/null
    wait "$app" 2>/dev/null
    rm -f "$VELKA_SIM_CONTROL"
    # The log goes on in the same file: only what the new start writes counts.
    edsbusy_from=$(cat "$(edsbusy_log)" 2>/dev/null | wc -l)
    GSETTINGS_BACKEND=memory start_background "$edsbusy_registry" --disable-migration >/dev/null 2>&1
    wait_name org.gnome.evolution.dataserver.Sources5
    GSETTINGS_BACKEND=memory start_background "$edsbusy_factory" --keep-running --backend-per-process=0 \
        >/dev/null 2>&1
    wait_name org.gnome.evolution.dataserver.Calendar8
    edsbusy_started=$(date +%s.%N)
    "$build/velkanotch" >/dev/null 2>&1 &
    app=$!
    for _ in $(seq 100); do [ -S "$VELKA_SIM_CONTROL" ] && break; sleep 0.2; done
    before=$(resident "$app")
}

# The application's log, and what the start after the server wrote to it.
edsbusy_log() { find "$home" -name VelkaNotch.log 2>/dev/null | head -n1; }
edsbusy_lines() { tail -n +"$((${edsbusy_from:-0} + 1))" "$(edsbusy_log)" 2>/dev/null; }
# The last count of events in the next 24 hours the application logged.
edsbusy_count() {
    edsbusy_lines | grep -a 'önümüzdeki 24 saatte' | tail -n1 | grep -o '[0-9][0-9]* etkinlik' | grep -o '^[0-9]*' ||
        echo none
}

check_edsbusy() {
    shown=no
    [ ${#edsbusy_faults[@]} -eq 0 ] || { echo "attacks: edsbusy: ${edsbusy_faults[*]}" >&2; return; }
    local took count peak end
    meeting_within 60
    took=$(awk -v a="$edsbusy_started" -v b="$(date +%s.%N)" 'BEGIN {printf "%.1f", b - a}')
    [ "$shown" = yes ] || took=never
    # The count settles once the server has sent its windows.
    end=$(( $(date +%s) + 60 ))
    count=none
    while [ "$(date +%s)" -lt $end ]; do
        count=$(edsbusy_count)
        [ "$count" != none ] && [ "$count" -ge 4000 ] && break
        sleep 1
    done
    sleep 5
    count=$(edsbusy_count)
    peak=$(awk '/^VmHWM:/ {printf "%.0f", $2 / 1024}' "/proc/$app/status")
    echo "attacks: edsbusy: meeting shown ${took} s after the start, ${count} events in the next 24 h, resident $(resident "$app") MB (peak ${peak} MB)" >&2
    [ -n "${VELKA_ATTACKS_VERBOSE:-}" ] && edsbusy_lines | grep -a 'takvim\|calendar' | tail -n 20 >&2
    local ok=yes
    awk -v t="$took" 'BEGIN {exit !(t != "never" && t <= 10)}' || { ok=no; echo "attacks: edsbusy: the meeting came late" >&2; }
    { [ "$count" != none ] && [ "$count" -ge 4000 ] && [ "$count" -le 4400 ]; } ||
        { ok=no; echo "attacks: edsbusy: ${count} events counted where about 4,320 are" >&2; }
    [ "${peak:-999}" -lt 160 ] || { ok=no; echo "attacks: edsbusy: resident peak ${peak} MB" >&2; }
    if edsbusy_lines | grep -aq 'evolution/calendar/system/calendar.ics'; then
        ok=no
        echo "attacks: edsbusy: the server's calendar.ics was read as a file" >&2
    fi
    shown=$ok
}
