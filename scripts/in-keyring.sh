#!/usr/bin/env bash
# Runs a command inside a private D-Bus session with an unlocked gnome-keyring of its own,
# so that tests use the real credential store without touching the user's.
set -euo pipefail
if [[ -z "${LANBI_IN_KEYRING:-}" ]]; then
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/data" "$home/runtime"
    chmod 700 "$home/runtime"
    HOME="$home" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime" LANBI_IN_KEYRING=1 \
        dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
    exit $?
fi
echo -n "lanbi-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
exec "$@"
