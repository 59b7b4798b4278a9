#!/usr/bin/env bash
# Installs the Debian packages on this machine, checks that what they install works,
# and removes them again. Needs root and a few minutes (the packages are built first,
# in Release, by scripts/package.sh, unless --no-build finds them built).
#  - radirivo: `radirivo --version` without a display; a first start fills the user's
#    program folder from the template and keeps a file the user already has.
#  - radirivo-service: its user and its configuration file; the service started by
#    systemd through its unit where systemd runs, otherwise the unit checked with
#    systemd-analyze and the service started as the unit would, as its own user;
#    either way a request answered.
#  - libtarvesh, libtarvesh-dev: `tarvesh-scan --help`; tarvesh-scan finding the SANE
#    source manager beside the library (SANE's test scanner); a C program built with
#    pkg-config against the installed headers and library.
# It refuses to run where one of the packages is installed already.
# Usage: scripts/test-packages.sh [--no-build]
set -euo pipefail
cd "$(dirname "$0")/.."
packages=(radirivo radirivo-service libtarvesh libtarvesh-dev)

[ "$(id -u)" -eq 0 ] || { echo "test-packages: run as root (it installs packages)" >&2; exit 1; }
for p in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "installed"; then
    echo "test-packages: $p is installed already; remove it first" >&2
    exit 1
  fi
done
if [ "${1:-}" != --no-build ] || ! ls build-package/packages/*.deb >/dev/null 2>&1; then
  scripts/package.sh
fi
version=$(sed -n 's/^project(radirivo VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

work=$(mktemp -d /tmp/radirivo-packages-XXXXXX)
chmod 755 "$work"
had_state=no; [ -e /var/lib/radirivo-service ] && had_state=yes
had_user=no; getent passwd radirivo-service >/dev/null && had_user=yes
service_pid=
failures=0
passed=0
cleanup() {
  [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null && wait "$service_pid" 2>/dev/null || true
  if [ -d /run/systemd/system ]; then systemctl stop radirivo-service 2>/dev/null || true; fi
  echo "== test-packages: removing the packages"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${packages[@]}" >"$work/purge.log" 2>&1 ||
    { cat "$work/purge.log" >&2; failures=$((failures + 1)); }
  # Purging keeps the service's data and user, as it must on a real machine; these
  # are the test's own, so they go.
  [ "$had_state" = yes ] || rm -rf /var/lib/radirivo-service /var/lib/private/radirivo-service
  [ "$had_user" = yes ] || ! getent passwd radirivo-service >/dev/null || deluser --quiet --system radirivo-service >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

check() { # check WHAT COMMAND...: runs the command, reports and counts a failure
  local what=$1; shift
  if "$@" >"$work/check.log" 2>&1; then
    echo "ok   $what"
    passed=$((passed + 1))
  else
    echo "FAIL $what"; sed 's/^/     /' "$work/check.log"
    failures=$((failures + 1))
  fi
}

echo "== test-packages: installing $(ls build-package/packages/*.deb | xargs -n1 basename | tr '\n' ' ')"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ./build-package/packages/*.deb >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; exit 1; }

# radirivo
check "radirivo --version, without a display" \
  bash -c "env -u DISPLAY -u WAYLAND_DISPLAY radirivo --version | grep -qx 'radirivo $version'"
check "the desktop entry is valid" desktop-file-validate /usr/share/applications/radirivo.desktop
check "the icons are installed" test -s /usr/share/icons/hicolor/48x48/apps/radirivo.png -a \
  -s /usr/share/icons/hicolor/256x256/apps/radirivo.png
first_start() {
  local home=$work/home folder=$work/home/.local/share/radirivo
  mkdir -p "$folder"
  printf 'kept\r\n' >"$folder/BeforEate.txt"
  # The program keeps running (its login waits for a user): it is stopped once the
  # folder has been filled.
  HOME=$home XDG_DATA_HOME= QT_QPA_PLATFORM=offscreen RADIRIVO_DIALOG_LOG=$work/dialogs.log \
    RADIRIVO_SERVER=http://127.0.0.1:9 RADIRIVO_RUNTIME_DIR=$work timeout 20 radirivo >/dev/null 2>&1 || true
  cmp "$folder/config.ini" /usr/share/radirivo/template/config.ini &&
    cmp "$folder/AfterEate.txt" /usr/share/radirivo/template/AfterEate.txt &&
    [ "$(cat "$folder/BeforEate.txt")" = "$(printf 'kept\r\n')" ] &&
    [ -w "$folder/config.ini" ]
}
check "a first start fills ~/.local/share/radirivo and keeps the user's file" first_start

# radirivo-service
check "the service has its own user" getent passwd radirivo-service
check "only root and the service read its configuration" \
  bash -c '[ "$(stat -c %a:%U:%G /etc/radirivo-service/radirivo-service.conf)" = 640:root:radirivo-service ]'
answer() { # answer PORT: the reply to a name check, as the program asks it
  exec 3<>"/dev/tcp/127.0.0.1/$1"
  printf 'GET /info_Sugar/chkExist.asp?USER=nobody HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' >&3
  cat <&3
  exec 3>&-
}
if [ -d /run/systemd/system ]; then
  service_started() {
    systemctl start radirivo-service && systemctl is-active --quiet radirivo-service &&
      for _ in $(seq 50); do answer 8731 2>/dev/null | grep -q '帐号可用' && return 0; sleep 0.2; done
    return 1
  }
  check "systemd starts the service through its unit and it answers" service_started
  check "the unit's data folder belongs to the service" \
    bash -c '[ "$(stat -c %U /var/lib/radirivo-service)" = radirivo-service ]'
else
  echo "     (systemd is not running here: the unit is checked, and the service started as the unit would)"
  if command -v systemd-analyze >/dev/null; then
    check "systemd-analyze verifies the unit" systemd-analyze verify /lib/systemd/system/radirivo-service.service
  fi
  service_as_its_user() {
    install -d -o radirivo-service -g radirivo-service -m 0750 /var/lib/radirivo-service
    runuser -u radirivo-service -- radirivo-service --config /etc/radirivo-service/radirivo-service.conf \
      --port 0 >"$work/service.log" 2>&1 &
    service_pid=$!
    local port=
    for _ in $(seq 100); do
      port=$(grep -o 'http://[0-9.]*:[0-9]*' "$work/service.log" | head -1 | sed 's/.*://')
      [ -n "$port" ] && break
      sleep 0.1
    done
    [ -n "$port" ] || { cat "$work/service.log"; return 1; }
    answer "$port" | grep -q '帐号可用' && [ -f /var/lib/radirivo-service/radirivo.db ]
  }
  check "the service runs as its user with the installed configuration and answers" service_as_its_user
fi

# libtarvesh, libtarvesh-dev
check "tarvesh-scan --help" bash -c 'tarvesh-scan --help | grep -q -- --acquire'
scanner_found() {
  mkdir -p "$work/sane"
  echo test >"$work/sane/dll.conf"
  SANE_CONFIG_DIR=$work/sane tarvesh-scan --list | grep -q 'test:0'
}
check "tarvesh-scan finds the SANE source manager beside the library" scanner_found
c_program() {
  cat >"$work/use.c" <<'EOF'
#include <tarvesh.h>
#include <stdio.h>
int main(void) {
    Tarvesh *control = Tarvesh_Create();
    if (!control)
        return 1;
    Tarvesh_Release(control);
    puts("ok");
    return 0;
}
EOF
  [ "$(pkg-config --modversion tarvesh)" = "$version" ] &&
    cc -Wall -Werror -o "$work/use" "$work/use.c" $(pkg-config --cflags --libs tarvesh) &&
    [ "$("$work/use")" = ok ] && readelf -d "$work/use" | grep -q 'NEEDED.*libtarvesh.so.1'
}
check "a C program builds with pkg-config and runs against libtarvesh.so.1" c_program

echo "test-packages: $passed passed, $failures failed"
[ "$failures" -eq 0 ]
