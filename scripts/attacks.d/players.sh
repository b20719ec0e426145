# shellcheck shell=bash disable=SC2154,SC2034
# Attacks on the list of players and on the search panel's launcher, for
# scripts/attacks (sourced by it; its helpers and variables are at hand).
#
# stale: a real player (mpv) plays, a second mpv plays, the second is
#   killed, then the first: the players' list (`sources` of the `media`
#   event) drops each within 2 s and never lists one as playing once
#   nothing plays; then, with mpv playing again, 50 players come and leave
#   the bus over 10 s (the tests' "churn" peer): afterwards the list holds
#   exactly mpv, and the island plays it.
# launch: a desktop entry whose Exec quotes, escapes and uses field codes is
#   started as a person does, through the search panel (its key, the name
#   typed, Return); the recorder it names writes the arguments it got. An
#   entry file outside the applications folders, a hidden one, one not
#   shown and one whose TryExec is missing are asked for the same way, and
#   none may start. The launched program is a person's: it outlives the
#   application, so it is not counted among what is left.
#
# Each prints what failed on standard error (and every step's time with
# VELKA_ATTACKS_VERBOSE set). Needs jq and xdotool.

players_said() {  # what went wrong, or (verbose) how long a step took
    case "$1" in
        fault) players_faults+=("$2"); echo "attacks: $attack: $2" >&2 ;;
        *) [ -n "${VELKA_ATTACKS_VERBOSE:-}" ] && echo "attacks: $attack: $2" >&2 ;;
    esac
    return 0
}

# Asks the island (for the longest round trip) and the media event; the
# media answer in $media_json.
players_poll() {
    local took
    read -r took _ < <(island)
    longest=$(awk -v a="$took" -v b="$longest" 'BEGIN {print (a > b ? a : b)}')
    media_json=$("$here/scripts/sim" '{"event":"media"}' 2>/dev/null)
}

# Polls until the jq test $2 holds of the media answer, at most $1 s; the
# seconds it took in $waited. Fails when it never held.
players_until() {
    local start end now
    start=$(date +%s%N)
    end=$(( start + $1 * 1000000000 ))
    while :; do
        players_poll
        now=$(date +%s%N)
        if jq -e "$2" >/dev/null 2>&1 <<<"$media_json"; then
            waited=$(awk -v a="$start" -v b="$now" 'BEGIN {printf "%.2f", (b - a) / 1e9}')
            return 0
        fi
        [ "$now" -lt "$end" ] || break
        sleep 0.1
    done
    waited=never
    return 1
}

# Fails at the first answer within $1 s of which the jq test $2 does not
# hold.
players_holds() {
    local end=$(( $(date +%s%N) + $1 * 1000000000 ))
    while [ "$(date +%s%N)" -lt "$end" ]; do
        players_poll
        jq -e "$2" >/dev/null 2>&1 <<<"$media_json" || return 1
        sleep 0.1
    done
}

players_lists() { echo "(.sources | any(.title == \"$1\"))"; }

# Waits up to $2 s (generous, a loaded machine's start) for a step, then
# asks that it took at most 2 s: a fault names $3 and what the list said.
players_step() {
    if players_until "$2" "$1" && awk -v w="$waited" 'BEGIN {exit !(w <= 2)}'; then
        players_said note "$3: ${waited} s"
    else
        players_said fault "$3: ${waited} s (media: $media_json)"
    fi
}

players_song() {  # a file name, a title: ten minutes of tone with that title
    ffmpeg -loglevel error -y -f lavfi -i "sine=frequency=550:duration=600" -c:a libmp3lame -b:a 64k \
        -metadata title="$2" -metadata artist="Artist" "$home/$1"
}

prepare_stale() { players_song second.mp3 "Second Song"; }

attack_stale() {
    players_faults=()
    local first second churn out
    start_real_player
    first=$last
    players_step "$(players_lists "Real Song")" 20 "the first player listed"
    DISPLAY='' start_background mpv --no-config --idle=no --vo=null --ao=null --no-terminal \
        --script=/usr/lib/mpv-mpris/mpris.so "$home/second.mp3" >/dev/null 2>&1
    second=$last
    wait_name "org.mpris.MediaPlayer2.mpv.instance$second"
    players_step "$(players_lists "Second Song") and $(players_lists "Real Song")" 20 "the second player listed"
    kill -KILL "$second"
    players_step "($(players_lists "Second Song") | not) and $(players_lists "Real Song")" 10 \
        "the second player, killed, left the list"
    players_step '.media.title == "Real Song" and .media.playing' 10 "the island went back to the first player"
    kill -KILL "$first"
    players_step '.sources | all(.playing | not)' 10 "nothing listed as playing once nothing plays"
    players_holds 2 '.sources | all(.playing | not)' ||
        players_said fault "a player listed as playing again while nothing plays (media: $media_json)"

    # Name churn while mpv plays.
    start_real_player
    players_step "$(players_lists "Real Song")" 20 "mpv listed before the churn"
    out=$(mktemp)
    start_background /usr/bin/python3 "$peer" churn 50 >"$out" 2>/dev/null
    churn=$last
    # While they come and go the list is never empty while the island
    # plays.
    local end=$(( $(date +%s%N) + 20000000000 )) empty=0 seen=0
    while ! grep -q '^done' "$out" && [ "$(date +%s%N)" -lt "$end" ]; do
        players_poll
        jq -e '.media.playing and (.sources | length == 0)' >/dev/null 2>&1 <<<"$media_json" &&
            empty=$((empty + 1))
        jq -e '.sources | any(.title | startswith("Churn"))' >/dev/null 2>&1 <<<"$media_json" &&
            seen=$((seen + 1))
        sleep 0.1
    done
    grep -q '^done' "$out" || players_said fault "the churning players did not end in time"
    players_said note "churning players listed in $seen answers"
    [ "$empty" -eq 0 ] || players_said fault "the list was empty while the island played ($empty times)"
    rm -f "$out"
    kill -KILL "$churn" 2>/dev/null
    title="Real Song"
}

check_stale() {
    players_step '[.sources[].title] == ["Real Song"] and .media.title == "Real Song" and .media.playing' 10 \
        "after the churn, mpv alone listed and played"
    shown=yes
    [ ${#players_faults[@]} -eq 0 ] || shown=no
}

# The launcher. The recorder writes the arguments it got, one a line, to
# launched-TAG.txt (TAG its first), its pid to launched-TAG.pid, and stays,
# as a person's program does.
players_entry() {  # file, then its lines
    local file=$1
    shift
    mkdir -p "$(dirname "$file")"
    printf '%s\n' '[Desktop Entry]' 'Type=Application' "$@" >"$file"
}

prepare_launch() {
    recorder=$home/bin/quokka-recorder
    mkdir -p "$home/bin" "$home/Documents"
    cat >"$recorder" <<'SH'
#!/bin/sh
out="$HOME/launched-$1"
printf '%s\n' "$@" >"$out.tmp"
mv "$out.tmp" "$out.txt"
echo $$ >"$out.pid"
exec sleep 600
SH
    chmod +x "$recorder"
    local apps=$home/.local/share/applications
    # In the file: \\ is one backslash, which then escapes the $ inside the
    # quotes; \\\\ is two, which quoted stand for one.
    players_entry "$apps/quokka-recorder.desktop" 'Name=Quokka Recorder' \
        "Exec=$recorder good 'c d' \"e f\" %k %f %u \"g\\\\\$h\" \"i\\\\\\\\j\""
    players_entry "$home/Documents/quokkaforeign.desktop" 'Name=Quokkaforeign' "Exec=$recorder foreign"
    chmod +x "$home/Documents/quokkaforeign.desktop"
    players_entry "$apps/quokkahidden.desktop" 'Name=Quokkahidden' 'Hidden=true' "Exec=$recorder hidden"
    players_entry "$apps/quokkaunshown.desktop" 'Name=Quokkaunshown' 'NoDisplay=true' "Exec=$recorder unshown"
    players_entry "$apps/quokkanotified.desktop" 'Name=Quokkanotified' "Exec=$recorder notified"
    players_entry "$apps/quokkamissing.desktop" 'Name=Quokkamissing' 'TryExec=/nonexistent/quokka' \
        "Exec=$recorder missing"
}

# The search key, until the panel is open.
players_open_search() {
    local hub
    for _ in $(seq 10); do
        hub=$(island | cut -d' ' -f2- | jq -r '.hub // ""' 2>/dev/null)
        [ "$hub" = search ] && return 0
        xdotool key --clearmodifiers ctrl+alt+space
        for _ in $(seq 20); do
            hub=$(island | cut -d' ' -f2- | jq -r '.hub // ""' 2>/dev/null)
            [ "$hub" = search ] && return 0
            sleep 0.1
        done
    done
    return 1
}

# Opens the search, types $1, waits until the query is the panel's, lets
# the results settle and presses Return.
players_search_and_choose() {
    if ! players_open_search; then
        players_said fault "the search did not open for $1"
        return 1
    fi
    xdotool type --delay 30 "$1"
    for _ in $(seq 50); do
        [ "$(island | cut -d' ' -f2- | jq -r '.query // ""' 2>/dev/null)" = "$1" ] && break
        sleep 0.1
    done
    # The home's file search answers after its debounce.
    sleep 1.5
    xdotool key Return
    # The panel closes once a result runs; Escape closes it otherwise.
    sleep 0.5
    [ "$(island | cut -d' ' -f2- | jq -r '.hub // ""' 2>/dev/null)" = search ] && xdotool key Escape
    sleep 0.3
}

players_alert() { island | cut -d' ' -f2- | jq -r '.alert // ""' 2>/dev/null; }

# Sends a notification from the entry $1 and clicks its alert (again, up to
# three times, until the alert goes).
players_click_notification() {
    local state x y
    for _ in $(seq 100); do [ -z "$(players_alert)" ] && break; sleep 0.1; done
    gdbus call --session -d org.freedesktop.Notifications -o /org/freedesktop/Notifications \
        -m org.freedesktop.Notifications.Notify quokka 0 '' "From $1" 'Click me' '[]' \
        "{'desktop-entry': <'$1'>}" 5000 >/dev/null 2>&1 ||
        { players_said fault "the notification from $1 was not taken"; return; }
    for _ in $(seq 50); do [ "$(players_alert)" = app-notification ] && break; sleep 0.1; done
    state=$(island | cut -d' ' -f2-)
    [ "$(jq -r '.alert // ""' <<<"$state")" = app-notification ] ||
        { players_said fault "no alert for the notification from $1"; return; }
    sleep 0.6  # the island's growing
    # Inside the island itself, near its top (the panel frames it with room
    # for its shadow below); the frame counts from the screen's bottom, 982
    # points high.
    read -r x y < <(jq -r '.frame | "\(.[0] + .[2] / 2 | floor) \(982 - .[1] - .[3] + 20 | floor)"' <<<"$state")
    for _ in 1 2 3; do
        # The island takes a click once it has seen the pointer come.
        xdotool mousemove "$x" $(( y + 1 ))
        sleep 0.15
        xdotool mousemove "$x" "$y"
        sleep 0.3
        xdotool click 1
        for _ in $(seq 10); do [ -z "$(players_alert)" ] && break; sleep 0.1; done
        [ -z "$(players_alert)" ] && break
    done
    [ -z "$(players_alert)" ] || players_said fault "the alert of the notification from $1 took no click"
    sleep 0.3
}

attack_launch() {
    players_faults=()
    launched_pids=()
    local tag
    for tag in foreign hidden unshown missing; do
        players_search_and_choose "quokka$tag"
    done
    # A notification names its sender's entry, and a click on its alert
    # opens that application: an entry in the catalogue starts
    # ("notified"), the hidden one and a path to the foreign file do not.
    for tag in quokkahidden "$home/Documents/quokkaforeign.desktop" quokkanotified; do
        players_click_notification "$tag"
    done
    # Given time to start, had any been started.
    sleep 2
    [ -e "$home/launched-notified.txt" ] || players_said fault "a notification's click started no catalogue entry"
    launched_pids+=("$(cat "$home/launched-notified.pid" 2>/dev/null)")
    for tag in foreign hidden unshown missing; do
        if [ -e "$home/launched-$tag.txt" ]; then
            players_said fault "the $tag entry was started"
            launched_pids+=("$(cat "$home/launched-$tag.pid" 2>/dev/null)")
        fi
    done
    players_search_and_choose "quokka recorder"
    chosen=$(date +%s%N)
}

check_launch() {
    local apps=$home/.local/share/applications expected got
    shown=no
    while [ "$(date +%s%N)" -lt $(( chosen + 2000000000 )) ]; do
        [ -e "$home/launched-good.txt" ] && { shown=yes; break; }
        sleep 0.05
    done
    [ "$shown" = yes ] || players_said fault "the recorder did not start within 2 s of Return"
    for _ in $(seq 100); do [ -e "$home/launched-good.txt" ] && break; sleep 0.1; done
    [ -e "$home/launched-good.pid" ] && launched_pids+=("$(cat "$home/launched-good.pid")")
    # Double quotes quote; a single quote is a character like any other;
    # %k is the entry's file, %f and %u vanish on a start without files.
    expected=$(printf '%s\n' good "'c" "d'" 'e f' "$apps/quokka-recorder.desktop" 'g$h' 'i\j')
    got=$(cat "$home/launched-good.txt" 2>/dev/null)
    if [ "$got" != "$expected" ]; then
        players_said fault "the recorder got $(printf '%q ' $got) not $(printf '%q ' $expected)"
        shown=no
    fi
    [ ${#players_faults[@]} -eq 0 ] || shown=no
    # The person's program outlives the application; not counted as left.
    outlives="${launched_pids[*]}"
}

after_launch() {
    local pid
    for pid in "${launched_pids[@]}"; do
        [ -n "$pid" ] || continue
        kill -0 "$pid" 2>/dev/null || players_said fault "the launched program $pid ended with the application"
        kill -KILL "$pid" 2>/dev/null
    done
}
