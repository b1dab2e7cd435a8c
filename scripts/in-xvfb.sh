#!/usr/bin/env bash
# Runs a command on a private X server (Xvfb, no window manager) of its own and stops the
# server afterwards, so that tests of what only a real window shows need no display of the user's.
# LANBI_XVFB_SCREEN sets the screen (width x height x depth) for windows that need more room.
set -euo pipefail
[[ $# -gt 0 ]] || { echo "usage: $0 command [argument...]" >&2; exit 2; }
dir=$(mktemp -d)
server_pid=
cleanup() {
    if [[ -n "$server_pid" ]]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
mkfifo "$dir/display"
# -displayfd: the server picks a free display number itself and writes it once it accepts clients.
Xvfb -displayfd 3 -nolisten tcp -screen 0 "${LANBI_XVFB_SCREEN:-1280x1024x24}" -noreset 3>"$dir/display" 2>"$dir/log" &
server_pid=$!
display=
read -r -t 20 display <"$dir/display" || true
if [[ -z "$display" ]]; then
    echo "the private X server did not start:" >&2
    cat "$dir/log" >&2
    exit 1
fi
export DISPLAY=":$display"
unset WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
