#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the application need,
# but only those that are missing, so a second run costs nothing.
# Usage: scripts/deps.sh [run|test|package|deploy]
set -euo pipefail

common=(
  build-essential cmake pkg-config
  qt6-base-dev qt6-charts-dev qt6-translations-l10n libqt6opengl6-dev libxkbcommon-dev libqt6sql6-sqlite qt6-qpa-plugins libgl-dev
  qt6-webengine-dev
  libssl3 ca-certificates
  libjpeg62-turbo-dev libjpeg-turbo-progs
  libsane-dev libsane1 sane-utils
  libcpp-httplib-dev libsqlite3-dev sqlite3 libsodium-dev libpq-dev
  fonts-wqy-zenhei unifont
  xvfb xauth
)
testing=(libgtest-dev libgmock-dev googletest libbenchmark-dev wrk curl imagemagick poppler-utils libxcb1-dev libx11-dev
         postgresql nginx-light openssl iproute2)

packaging=(lintian dpkg-dev desktop-file-utils file)

# scripts/deployment.sh: a database server, nginx with certificates of its own, and ss
# and curl to see it listen and answer.
deployment=(postgresql nginx-light openssl iproute2 curl)

want=("${common[@]}")
case "${1:-run}" in
  test) want+=("${testing[@]}") ;;
  package) want+=("${packaging[@]}") ;;
  deploy) want+=("${deployment[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "deps: all ${#want[@]} Debian packages already installed"
  exit 0
fi

echo "deps: installing missing Debian packages: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "deps: run as root (apt-get needs it), or install the packages above by hand" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# The tests start PostgreSQL servers of their own (scripts/with-postgres.sh): a new
# install need not create and start the system's default one.
if [[ " ${missing[*]} " == *" postgresql "* ]] && [ ! -e /etc/postgresql-common/createcluster.conf ]; then
  mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" >/etc/postgresql-common/createcluster.d/radirivo-tests.conf
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
