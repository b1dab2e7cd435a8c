#!/usr/bin/env bash
# The Debian package as `cpack -G DEB` makes it from the build folder: its files (the install's, under /usr, and
# no test or benchmark), its dependencies as dpkg-shlibdeps found them, and lintian without errors.
# Usage: package.sh <build folder>
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: $0 <build folder>}" && pwd)
# shellcheck source=support/script_checks.sh
. "$root/tests/support/script_checks.sh"
require_tools "cmake and dpkg-dev bring it" cpack dpkg-deb dpkg-shlibdeps

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$tmp" >"$tmp/cpack.log" 2>&1; then
    cat "$tmp/cpack.log" >&2
    exit 1
fi
packages=("$tmp"/*.deb)
[[ ${#packages[@]} -eq 1 && -f "${packages[0]}" ]] || { echo "FAIL: not one package: ${packages[*]}" >&2; exit 1; }
deb=${packages[0]}
check "the file is named after the package, its version and architecture" \
    test "$(basename "$deb")" == "lanbi_$(dpkg-deb -f "$deb" Version)_$(dpkg-architecture -qDEB_HOST_ARCH).deb"
check "the package is lanbi" test "$(dpkg-deb -f "$deb" Package)" == lanbi
check "its version is the client's" grep -qx '3\.21-[0-9]*' <(dpkg-deb -f "$deb" Version)
check "it has a section" test -n "$(dpkg-deb -f "$deb" Section)"
check "its maintainer is a role address" grep -qx '.* <packaging@lanbi\.example>' <(dpkg-deb -f "$deb" Maintainer)

dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | sort >"$tmp/files"
for file in /usr/bin/lanbi /usr/bin/lanbi-standin /usr/lib/lanbi/lanbi /usr/share/lanbi/imgs/logo.ico \
    /usr/share/applications/lanbi.desktop /usr/share/icons/hicolor/16x16/apps/lanbi.png \
    /usr/share/icons/hicolor/256x256/apps/lanbi.png /usr/share/metainfo/example.lanbi.lanbi.metainfo.xml \
    /usr/share/doc/lanbi/copyright /usr/share/doc/lanbi/changelog.Debian.gz; do
    check "it holds $file" grep -qxF "$file" "$tmp/files"
done
check "everything lies under /usr" test -z "$(grep -v '^/usr\(/\|$\)' "$tmp/files" | grep -v '^/\?$' || true)"
check "no test, benchmark or fuzz target is in it" test -z "$(grep -E '/(test|bench|fuzz)_[^/]*$' "$tmp/files" || true)"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
# The package names alone, alternatives included.
tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/ .*//' >"$tmp/depends"
for library in libc6 libstdc++6 libqt5core5a libqt5gui5 libqt5widgets5 libqt5keychain1 libcurl4 libxml2 \
    libqt5sql5-sqlite qttranslations5-l10n; do
    check "it depends on $library" grep -qxF "$library" "$tmp/depends"
done
check "the found dependencies carry versions" grep -qE 'libqt5core5a \(>= [0-9.]+\)' <<<"$depends"

if command -v lintian >/dev/null; then
    # lintian warns that it runs as root, which the tests do.
    lintian --fail-on error "$deb" >"$tmp/lintian.log" 2>&1 && status=0 || status=$?
    grep -v "running with root privileges" "$tmp/lintian.log" || true
    check "lintian finds no error" test "$status" -eq 0
else
    echo "lintian is missing (scripts/deps.sh test installs it): not run"
fi

finish_checks
