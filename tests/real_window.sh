#!/usr/bin/env bash
# The installed client through real windows on a private X server: the launcher started three times with the
# stand-in service behind it. First a sign-in typed into the sign-in window and a single-article rewrite through
# the main window; then a start on a screen at 150 % from another folder, signed in by the remembered sign-in
# alone; then a start of the moved install. Each run ends by a click on a close button and must exit 0.
# Usage: real_window.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 <build folder>}" && pwd)
# shellcheck source=support/script_checks.sh
. "$root/tests/support/script_checks.sh"

if [[ -z "${LANBI_REAL_WINDOW_DISPLAY:-}" ]]; then
    require_tools "scripts/deps.sh test installs it" Xvfb xdotool
    # Room for the main window at 150 %; the script runs again inside the server.
    LANBI_XVFB_SCREEN=1920x1200x24 LANBI_REAL_WINDOW_DISPLAY=1 exec "$root/scripts/in-xvfb.sh" "$0" "$@"
fi

# Bounds of every wait, so that a fault ends the test instead of hanging it.
readonly window_wait=30
readonly request_wait=30
readonly exit_wait=20
readonly logical_main="1087 687"
readonly logical_sign_in="525 314"

tmp=$(mktemp -d)
standin_pid=
client_pid=
cleanup() {
    local status=$?
    if [[ $status -ne 0 && $status -ne $skip ]]; then
        echo "--- what the test saw"
        echo "windows on the display:"
        for window in $(xdotool search --name '.' 2>/dev/null); do
            echo "  $window '$(xdotool getwindowname "$window" 2>/dev/null)'" \
                "$(xdotool getwindowgeometry "$window" 2>/dev/null | tr -s '\n ' ' ')"
        done
        for log in "$tmp"/standin.log "$tmp"/client-*.log; do
            [[ -f "$log" ]] && { echo "--- $log"; tail -n 40 "$log"; }
        done
    fi
    for pid in $client_pid $standin_pid; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    rm -rf "$tmp"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# The package's layout, in a prefix of its own.
cmake --install "$build" --prefix "$tmp/prefix" >/dev/null

# The stand-in as ./run starts it: a fresh data folder, the demo account, then the service on a free port.
data=$tmp/standin-data
standin=$tmp/prefix/bin/lanbi-standin
password=$("$standin" --data "$data" --ensure-demo | sed -n 's|^demo account: demo / ||p')
[[ -n "$password" ]] || fail "the stand-in printed no demo password"
"$standin" --data "$data" --port 0 >"$tmp/standin.log" 2>&1 &
standin_pid=$!
port=
for _ in $(seq 1 100); do
    port=$(sed -n 's|^listening on https://127.0.0.1:\([0-9]*\)/$|\1|p' "$tmp/standin.log")
    [[ -n "$port" ]] && break
    kill -0 "$standin_pid" 2>/dev/null || fail "the stand-in ended"
    sleep 0.1
done
[[ -n "$port" ]] || fail "the stand-in did not start listening"

export LANBI_BASE_URL="https://127.0.0.1:$port/"
export LANBI_CA_FILE="$data/ca.pem"
export LANBI_SEARCH_URL="https://127.0.0.1:$port"
export LANBI_ARTICLE_HOST="127.0.0.1:$port"
export LANBI_SEARCH_COOKIE=BAIDUID=local
export LANBI_CREATION_COOKIE=BAIDUID=local
export XDG_DATA_HOME=$tmp/xdg
work=$XDG_DATA_HOME/lanbi
unset QT_SCALE_FACTOR QT_SCREEN_SCALE_FACTORS QT_AUTO_SCREEN_SCALE_FACTOR

# Starts the launcher in the background from folder $1 on a screen of $2 dots per inch (as the desktop's setting
# gives it to the program: 96 is 100 %), with launcher $3.
start_client() {
    local from=$1 dpi=$2 launcher=$3
    mkdir -p "$from"
    run=$((${run:-0} + 1))
    (cd "$from" && QT_FONT_DPI=$dpi exec "$launcher") >"$tmp/client-$run.log" 2>&1 &
    client_pid=$!
}

# The one visible window of that title, once it is there.
window_named() {
    timeout "$window_wait" xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1 || true
}

# Width and height of a window in device pixels.
window_size() {
    xdotool getwindowgeometry "$1" | sed -n 's|^ *Geometry: \([0-9]*\)x\([0-9]*\)$|\1 \2|p'
}

# Checks that window $1 is the logical size $2 scaled by $3 (a factor given as a fraction, e.g. 3/2).
expect_size() {
    local window=$1 factor=$3 width height
    read -r width height <<<"$2"
    local expected
    expected="$(((width * ${factor%/*} + ${factor#*/} / 2) / ${factor#*/})) $(((height * ${factor%/*} + ${factor#*/} / 2) / ${factor#*/}))"
    local actual
    actual=$(window_size "$window")
    [[ "$actual" == "$expected" ]] || fail "window $window is $actual device pixels, not $expected"
}

# Clicks at the logical point ($2, $3) of window $1, drawn at factor $4.
click_at() {
    local factor=$4
    xdotool mousemove --sync --window "$1" $(($2 * ${factor%/*} / ${factor#*/})) $(($3 * ${factor%/*} / ${factor#*/}))
    xdotool click 1
}

# The client's exit status, once it has ended by itself.
wait_for_exit() {
    for _ in $(seq 1 $((exit_wait * 10))); do
        kill -0 "$client_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$client_pid" 2>/dev/null && fail "the client did not end after its last window closed"
    local status=0
    wait "$client_pid" || status=$?
    client_pid=
    [[ $status -eq 0 ]] || fail "the client ended with status $status"
}

wait_for_request() {
    for _ in $(seq 1 $((request_wait * 10))); do
        grep -q "$1" "$tmp/standin.log" && return 0
        sleep 0.1
    done
    fail "the stand-in logged no request '$1'"
}

# Run 1, at 100 %: sign in by typing, rewrite one article, close the main window.
start_client "$tmp/elsewhere" 96 "$tmp/prefix/bin/lanbi"
sign_in=$(window_named "澜笔AI用户登陆")
[[ -n "$sign_in" ]] || fail "no sign-in window"
expect_size "$sign_in" "$logical_sign_in" 1/1
[[ -d "$work" && "$(readlink "$work/imgs")" == "$tmp/prefix/share/lanbi/imgs" ]] \
    || fail "the working folder $work with its imgs link was not made"
# The user-name field has the focus when the window opens.
xdotool windowfocus --sync "$sign_in"
xdotool type --delay 20 demo
xdotool key Tab
xdotool type --delay 20 "$password"
xdotool key Return
main=$(window_named "澜笔AI伪原创")
[[ -n "$main" ]] || fail "no main window after the sign-in"
expect_size "$main" "$logical_main" 1/1
# The sign-in writes the name once it has handed over to the main window, so the file may come a moment later.
for _ in $(seq 1 $((request_wait * 10))); do
    [[ "$(cat "$work/user.ini" 2>/dev/null)" == demo ]] && break
    sleep 0.1
done
[[ "$(cat "$work/user.ini" 2>/dev/null)" == demo ]] || fail "user.ini did not land in the working folder"
[[ ! -e "$tmp/elsewhere/user.ini" ]] || fail "user.ini was written into the folder the launcher was started from"
# The side button "单篇模式" (second in the side bar), the source box and "一键转换" of its page.
click_at "$main" 100 206 1/1
click_at "$main" 400 365 1/1
xdotool windowfocus --sync "$main"
article="A short article typed into the real window."
xdotool type --delay 10 "$article"
click_at "$main" 638 371 1/1
wait_for_request "^POST /guiapi/danpian 200$"
# The client writes each raw reply to its standard output: the stand-in gives a text it has no words for back
# as it is, so the reply shows that the typed text went out and a rewrite came back.
for _ in $(seq 1 $((request_wait * 10))); do
    grep -qF "\"content\":\"$article\"" "$tmp/client-1.log" && break
    sleep 0.1
done
grep -F "\"content\":\"$article\"" "$tmp/client-1.log" | grep -qF '"code":200' \
    || fail "no rewrite of the typed text came back"
# The close button of the title bar, (1063, 4) and 12 x 12.
click_at "$main" 1069 10 1/1
wait_for_exit
for request in "^GET /guibanben 200$" "^POST /guiapi/login 200$"; do
    grep -q "$request" "$tmp/standin.log" || fail "the stand-in logged no request '$request'"
done
folder_id=$(ls -di "$work" | cut -d' ' -f1)
link_id=$(ls -di "$work/imgs" | cut -d' ' -f1)

# Run 2, at 150 % and from another folder: the remembered sign-in of the working folder fills the fields, so
# Return alone signs in.
logins=$(grep -c "^POST /guiapi/login 200$" "$tmp/standin.log")
start_client "$tmp/another" 144 "$tmp/prefix/bin/lanbi"
sign_in=$(window_named "澜笔AI用户登陆")
[[ -n "$sign_in" ]] || fail "no sign-in window at 150 %"
expect_size "$sign_in" "$logical_sign_in" 3/2
xdotool windowfocus --sync "$sign_in"
xdotool key Return
main=$(window_named "澜笔AI伪原创")
[[ -n "$main" ]] || fail "the remembered sign-in did not sign in"
expect_size "$main" "$logical_main" 3/2
(($(grep -c "^POST /guiapi/login 200$" "$tmp/standin.log") == logins + 1)) || fail "no second sign-in logged"
click_at "$main" 1069 10 3/2
wait_for_exit
[[ "$(ls -di "$work" | cut -d' ' -f1)" == "$folder_id" && "$(ls -di "$work/imgs" | cut -d' ' -f1)" == "$link_id" ]] \
    || fail "the second start made the working folder or its link anew"

# Run 3: the install moved; the link follows it. The sign-in window's close button is at (493, 8), 12 x 12.
mv "$tmp/prefix" "$tmp/moved"
start_client "$tmp/elsewhere" 96 "$tmp/moved/bin/lanbi"
sign_in=$(window_named "澜笔AI用户登陆")
[[ -n "$sign_in" ]] || fail "no sign-in window from the moved install"
[[ "$(readlink "$work/imgs")" == "$tmp/moved/share/lanbi/imgs" ]] || fail "the imgs link did not follow the install"
click_at "$sign_in" 499 14 1/1
wait_for_exit
echo "PASS: three starts through the launcher, a sign-in, a rewrite and the windows at 100 % and 150 %"
