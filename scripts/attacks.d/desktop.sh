# Attacks through the desktop's own services and files, for scripts/attacks
# (sourced by it; run one with `scripts/attacks build/default NAME`):
#
# leave   BlueZ (a paired, connected headset) and NetworkManager (two Wi-Fi
#         access points) shown in Quick Settings, then both killed: within
#         1 s Bluetooth is no longer on, and neither the headset nor a
#         network is listed; then both come back and show again within 2 s,
#         on the Wi-Fi page that stayed open.
# icons   the user's icon theme (chosen in kdeglobals, as a KDE desktop
#         says it) inherits in a loop across 2048 themes, each with a few
#         icon folders, under 3,000 desktop entries whose icons are looked
#         up; the real item is an entry written after the start, with a
#         real icon, found by the search within 2 s with that icon.
# trash   a screenshot whose trash cannot be written (a file stands where
#         the home's trash folder goes, which root cannot get past either):
#         the alert's trash button clicked with the X pointer leaves the
#         file where it was, and the island says it could not be moved.
#
# Each prints what it saw on standard error, in lines starting "attacks:".
# They need xdotool, jq, gdbus and python3-dbusmock besides what
# scripts/attacks needs.

# --- Shared by the three (named desk_ so that other files' helpers keep
# their own names)

# The answer of a control event with fields (a JSON object's text). The
# round trip of a query of state (island, quickSettings, search) counts
# towards $longest; that of an event that acts (opening a page, drawing
# the texts) is the work it asked for.
desk_ask() {
    local t0 t1 out
    t0=$(date +%s.%N)
    out=$("$here/scripts/sim" "$1" 2>/dev/null)
    t1=$(date +%s.%N)
    case "$1" in *'"event":"island"'* | *'"event":"quickSettings"'* | *'"event":"search"'*)
        longest=$(awk -v a="$t0" -v b="$t1" -v l="$longest" 'BEGIN {d = b - a; print (d > l ? d : l)}')
        [ -n "${VELKA_ATTACKS_VERBOSE:-}" ] && awk -v a="$t0" -v b="$t1" 'BEGIN {exit !(b - a >= 0.1)}' &&
            desk_note "slow: $1 took $(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}') s at $(date +%T.%N)" ;;
    esac
    printf '%s\n' "$out"
}
# Seconds since $1 (from `date +%s.%N`), to the millisecond.
desk_since() { awk -v a="$1" -v b="$(date +%s.%N)" 'BEGIN {printf "%.3f", b - a}'; }
# Asks `$1` (a control event's JSON) every 50 ms until the jq test `$2`
# holds on its answer, at most `$3` seconds; true when it held. The last
# answer is in $desk_answer.
desk_answer=
desk_until() {
    local end
    end=$(awk -v n="$(date +%s%N)" -v s="$3" 'BEGIN {printf "%.0f", n + s * 1e9}')
    while :; do
        desk_answer=$(desk_ask "$1")
        [ -n "$desk_answer" ] && jq -e "$2" >/dev/null 2>&1 <<<"$desk_answer" && return 0
        [ "$(date +%s%N)" -lt $end ] || return 1
        sleep 0.05
    done
}
desk_note() { echo "attacks: $*" >&2; }

# --- leave

desk_wait_system_name() {  # a bus name; returns once someone owns it (at most 20 s)
    for _ in $(seq 200); do
        gdbus call --system -d org.freedesktop.DBus -o /org/freedesktop/DBus \
            -m org.freedesktop.DBus.NameHasOwner "$1" 2>/dev/null | grep -q true && return
        sleep 0.1
    done
}
# BlueZ with one adapter and a paired, connected headset; NetworkManager
# with a Wi-Fi device that sees two access points. The mocks' pids in
# $bluez and $nm.
leave_services_up() {
    start_background /usr/bin/python3 -m dbusmock --template bluez5 >/dev/null 2>&1
    bluez=$last
    start_background /usr/bin/python3 -m dbusmock --template networkmanager >/dev/null 2>&1
    nm=$last
    desk_wait_system_name org.bluez
    local b=(gdbus call --system -d org.bluez -o /)
    "${b[@]}" -m org.bluez.Mock.AddAdapter hci0 Laptop >/dev/null
    "${b[@]}" -m org.bluez.Mock.AddDevice hci0 11:22:33:44:55:66 Kulaklık >/dev/null
    # Class 0x240404: audio, a headset.
    "${b[@]}" -m org.bluez.Mock.PairDevice hci0 11:22:33:44:55:66 2360324 >/dev/null
    "${b[@]}" -m org.bluez.Mock.ConnectDevice hci0 11:22:33:44:55:66 >/dev/null
    desk_wait_system_name org.freedesktop.NetworkManager
    local n=(gdbus call --system -d org.freedesktop.NetworkManager -o /org/freedesktop/NetworkManager)
    local device
    # As NetworkManager starts: the radio comes on once its device and the
    # access points it sees are there (the mock's own order would show a
    # device without them first).
    "${n[@]}" -m org.freedesktop.DBus.Mock.SetProperty /org/freedesktop/NetworkManager \
        org.freedesktop.NetworkManager WirelessEnabled '<false>' >/dev/null
    device=$("${n[@]}" -m org.freedesktop.DBus.Mock.AddWiFiDevice mock_WiFi wlan0 30 | sed -n "s/^('\(.*\)',)$/\1/p")
    "${n[@]}" -m org.freedesktop.DBus.Mock.AddAccessPoint "$device" Kafe "Kafe 5G" \
        11:22:33:44:55:66 2 5180 54000 80 256 >/dev/null
    "${n[@]}" -m org.freedesktop.DBus.Mock.AddAccessPoint "$device" Ev "Ev Ağı" \
        11:22:33:44:55:77 2 2437 54000 60 256 >/dev/null
    "${n[@]}" -m org.freedesktop.DBus.Mock.SetProperty /org/freedesktop/NetworkManager \
        org.freedesktop.NetworkManager WirelessEnabled '<true>' >/dev/null
}
leave_quick='{"event":"quickSettings"}'
leave_shown='.bluetooth == true and ([.devices[] | select(.name == "Kulaklık" and .connected)] | length) == 1
    and (.networks | index("Kafe 5G")) != null and (.networks | index("Ev Ağı")) != null'
leave_gone='.bluetooth != true and (.devices | length) == 0 and (.networks | length) == 0'
attack_leave() {
    leave_result=no
    leave_services_up
    # The Bluetooth page reads the devices, the Wi-Fi page scans; the hub
    # stays on the Wi-Fi page.
    desk_ask '{"event":"hubPage","page":"bluetooth"}' >/dev/null
    desk_until "$leave_quick" '.bluetooth == true and (.devices | length) == 1' 10 ||
        desk_note "leave: Bluetooth not shown at first: $desk_answer"
    desk_ask '{"event":"hubPage","page":"wifi"}' >/dev/null
    if ! desk_until "$leave_quick" "$leave_shown" 10; then
        desk_note "leave: not all shown at first: $desk_answer"
        leave_result=no
        return
    fi
    local t0
    t0=$(date +%s.%N)
    kill -9 "$bluez" "$nm"
    if desk_until "$leave_quick" "$leave_gone" 1; then
        leave_gone_after=$(desk_since "$t0")
    else
        leave_gone_after=never
        desk_until "$leave_quick" "$leave_gone" 30 && leave_gone_after="$(desk_since "$t0") (late)"
    fi
    desk_note "leave: cleared $leave_gone_after s after the services were killed: $desk_answer"
    desk_note "leave: the Wi-Fi page says $(desk_ask '{"event":"texts","in":"island"}')"
    desk_ask '{"event":"hubPage","page":"bluetooth"}' >/dev/null
    sleep 0.2
    desk_note "leave: the Bluetooth page says $(desk_ask '{"event":"texts","in":"island"}')"
    desk_ask '{"event":"hubPage","page":"wifi"}' >/dev/null
    leave_services_up
    t0=$(date +%s.%N)
    # The Wi-Fi page stays open on the list that went.
    if desk_until "$leave_quick" "$leave_shown" 2; then
        leave_back_after=$(desk_since "$t0")
    else
        leave_back_after=never
    fi
    desk_note "leave: shown again $leave_back_after s after the services came back: $desk_answer"
    desk_note "leave: the Wi-Fi page says $(desk_ask '{"event":"texts","in":"island"}')"
    leave_result=no
    case "$leave_gone_after" in never | *late*) ;; *)
        [ "$leave_back_after" != never ] && leave_result=yes ;;
    esac
}
check_leave() { shown=${leave_result:-no}; }

# --- icons

icons_themes=2048
prepare_icons() {
    local icons=$home/.local/share/icons i next folder
    for i in $(seq 0 $((icons_themes - 1))); do
        printf -v folder '%s/loop-%04d' "$icons" "$i"
        printf -v next 'loop-%04d' $(( (i + 1) % icons_themes ))
        mkdir -p "$folder/16x16/apps" "$folder/48x48/apps" "$folder/scalable/apps"
        printf '[Icon Theme]\nName=Loop %d\nInherits=%s\nDirectories=16x16/apps,48x48/apps,scalable/apps\n\n[16x16/apps]\nSize=16\nType=Fixed\n\n[48x48/apps]\nSize=48\nType=Fixed\n\n[scalable/apps]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n' \
            "$i" "$next" >"$folder/index.theme"
    done
    # One entry's icon three themes down the loop, which shows the loop is
    # the theme the look-ups walk.
    ffmpeg -loglevel error -y -f lavfi -i "color=c=0xd07a2a:s=48x48" -frames:v 1 \
        "$icons/loop-0003/48x48/apps/tool-icon-1.png"
    # What a KDE desktop says the user chose, where it says it.
    printf '[Icons]\nTheme=loop-0000\n' >"$home/.config/kdeglobals"
    icons_desktop=("${XDG_CURRENT_DESKTOP-}" "${KDE_SESSION_VERSION-}")
    export XDG_CURRENT_DESKTOP=KDE KDE_SESSION_VERSION=5
    local apps=$home/.local/share/applications
    for i in $(seq 3000); do
        printf '[Desktop Entry]\nType=Application\nName=Tool %d\nExec=/bin/true %d\nIcon=tool-icon-%d\n' \
            "$i" "$i" "$i" >"$apps/tool-$i.desktop"
    done
}
attack_icons() {
    # The application has the desktop's word; the attacks after this one
    # run with the desktop they had.
    if [ -n "${icons_desktop[0]}" ]; then XDG_CURRENT_DESKTOP=${icons_desktop[0]}; else unset XDG_CURRENT_DESKTOP; fi
    if [ -n "${icons_desktop[1]}" ]; then KDE_SESSION_VERSION=${icons_desktop[1]}; else unset KDE_SESSION_VERSION; fi
    # The real item: an application installed after the start, with its
    # icon where a user's installs put one.
    local icon=$home/.local/share/icons/hicolor/48x48/apps
    mkdir -p "$icon"
    ffmpeg -loglevel error -y -f lavfi -i "color=c=0x2a7ad0:s=48x48" -frames:v 1 "$icon/quokka-notes.png"
    printf '[Desktop Entry]\nType=Application\nName=Quokka Notes\nExec=/bin/true\nIcon=quokka-notes\n' \
        >"$home/.local/share/applications/.quokka.tmp"
    mv "$home/.local/share/applications/.quokka.tmp" "$home/.local/share/applications/quokka-notes.desktop"
    icons_arrived=$(date +%s.%N)
}
# Opens the search panel with its key and types `$1`, as a person does.
desk_search_for() {
    local end=$(( $(date +%s%N) + 10 * 1000000000 ))
    while [ "$(date +%s%N)" -lt $end ]; do
        xdotool key ctrl+alt+space
        desk_until '{"event":"island"}' '.hub == "search"' 2 && break
    done
    xdotool type --delay 0 "$1"
}
check_icons() {
    shown=no
    desk_note "icons: $(cpu_seconds "$app") s of CPU from the start to the new entry's arrival"
    # The search lists the applications known when it opens: a person who
    # does not find the new one closes it and searches again.
    local test='[.results[] | select(.title == "Quokka Notes" and .icon != null)] | length == 1'
    local found=never
    local end=$(( $(date +%s%N) + 15 * 1000000000 ))
    while [ "$(date +%s%N)" -lt $end ]; do
        desk_search_for quokka
        if desk_until '{"event":"search"}' "$test" 0.3; then
            found=$(desk_since "$icons_arrived")
            break
        fi
        [ -n "${VELKA_ATTACKS_VERBOSE:-}" ] && desk_note "icons: not listed $(desk_since "$icons_arrived") s after"
        xdotool key Escape
        desk_until '{"event":"island"}' '.hub != "search"' 2
    done
    desk_note "icons: Quokka Notes found with its icon $found s after it was written: $desk_answer"
    [ "$found" != never ] && awk -v f="$found" 'BEGIN {exit !(f <= 2)}' && shown=yes
    xdotool key ctrl+a
    xdotool type --delay 20 "Tool 1"
    desk_until '{"event":"search"}' '[.results[] | select(.title == "Tool 1")] | length == 1' 2
    desk_note "icons: Tool 1's icon: $(jq -c '[.results[] | select(.title == "Tool 1") | .icon]' <<<"$desk_answer")"
}

# --- trash

prepare_trash() {
    mkdir -p "$home/Pictures"
    # Where the home's trash folder goes, a file: no trash can be made there.
    printf 'not a folder\n' >"$home/.local/share/Trash"
}
attack_trash() {
    trash_name=Screenshot_$(date +%Y%m%d_%H%M%S).png
    ffmpeg -loglevel error -y -f lavfi -i "color=c=0x2a7ad0:s=640x400" -frames:v 1 "$home/$trash_name"
    mv "$home/$trash_name" "$home/Pictures/$trash_name"
    trash_arrived=$(date +%s.%N)
}
check_trash() {
    shown=no
    if ! desk_until '{"event":"island"}' ".alert == \"screenshot-$trash_name\"" 2; then
        desk_note "trash: no screenshot alert within 2 s: $desk_answer"
        return
    fi
    desk_note "trash: the alert came $(desk_since "$trash_arrived") s after the file"
    # The trash button ends the row of actions beside the thumbnail, under
    # the title; the frame counts from the screen's bottom.
    local left top height
    read -r _ height < <(xdotool getdisplaygeometry)
    read -r left top < <(jq -r --argjson h "$height" \
        '"\(.frame[0] | floor) \($h - .frame[1] - .frame[3] | floor)"' <<<"$desk_answer")
    xdotool mousemove $((left + 200)) $((top + 40))
    sleep 0.2
    xdotool mousemove $((left + 411)) $((top + 72))
    sleep 0.3
    xdotool click 1
    local told=no texts
    desk_until '{"event":"island"}' '.alert == "screenshot-not-trashed"' 2 && told=yes
    texts=$(desk_ask '{"event":"texts","in":"island"}')
    desk_note "trash: after the click the island shows $(jq -c '{alert, presentation}' <<<"$desk_answer"), $texts"
    if [ ! -f "$home/Pictures/$trash_name" ]; then
        desk_note "trash: the screenshot is gone from its folder"
        return
    fi
    [ "$told" = yes ] && grep -q -e "Couldn’t Move to Trash" -e "Çöp Sepeti'ne taşınamadı" <<<"$texts" && shown=yes
}
