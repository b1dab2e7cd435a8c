# shellcheck shell=bash
# script_checks: what the test scripts share, sourced by them: a skip when a tool is missing, and checks that
# report each result and count the failures, which finish_checks turns into the script's status.
readonly skip=77

# Ends the script as skipped when one of the tools is missing; $1 says where the tools come from.
require_tools() {
    local source=$1
    shift
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            echo "SKIP: $tool is missing ($source)"
            exit "$skip"
        fi
    done
}

failures=0
# check WHAT COMMAND...: runs the command and reports it as WHAT.
check() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAIL: $what" >&2
        failures=$((failures + 1))
    fi
}

finish_checks() {
    if [[ $failures -ne 0 ]]; then
        echo "$failures check(s) failed" >&2
        exit 1
    fi
}
