# shellcheck shell=bash
# Throwaway PostgreSQL clusters of Debian's postgresql package, for scripts that source
# this file (with-postgres.sh, deployment.sh). A cluster lives in DIR/data and logs to
# DIR/server.log; its superuser is postgres, trusted without a password unless told
# otherwise, so such a cluster must only listen where nobody else reaches it (a socket
# in DIR).
# PostgreSQL refuses to run as root: as root, initdb and the server run as the user
# postgres, which must be able to reach DIR.

# Sets pg_bindir (the newest installed server) and pg_as (the command prefix that runs a
# program as the cluster's owner; empty unless this runs as root). Fails with why.
pg_prepare() {
  pg_bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  if [ -z "$pg_bindir" ] || [ ! -x "$pg_bindir/initdb" ]; then
    echo "$(basename "$0" .sh): no PostgreSQL server found (apt-get install postgresql)" >&2
    return 1
  fi
  pg_as=()
  if [ "$(id -u)" -eq 0 ]; then
    id postgres >/dev/null 2>&1 || { echo "$(basename "$0" .sh): there is no user postgres" >&2; return 1; }
    pg_as=(runuser -u postgres --)
  fi
}

# pg_own DIR: makes DIR (which must exist) the cluster owner's, readable by others so that
# clients reach a socket in it.
pg_own() {
  chmod 755 "$1"
  [ ${#pg_as[@]} -eq 0 ] || chown postgres: "$1"
  if ! "${pg_as[@]}" test -w "$1"; then
    echo "$(basename "$0" .sh): the user postgres cannot reach $1: choose a folder whose parents others may enter" >&2
    return 1
  fi
}

# pg_init DIR [OPTION...]: a new cluster in DIR/data; the options go to initdb after
# "-A trust", so that "--auth=... --pwfile=..." asks for passwords instead.
pg_init() {
  local dir=$1
  shift
  "${pg_as[@]}" "$pg_bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 "$@" \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
}

# pg_start DIR SETTINGS: starts the cluster with the server options SETTINGS (one string,
# as pg_ctl -o takes it) and waits until it takes connections.
pg_start() {
  "${pg_as[@]}" "$pg_bindir/pg_ctl" -D "$1/data" -l "$1/server.log" -o "$2" -w -t 60 start >/dev/null ||
    { cat "$1/server.log" >&2; return 1; }
}

# pg_stop DIR: stops the cluster if it runs; a server that does not stop in time is
# stopped at once (its data is throwaway or, at worst, recovered on the next start).
pg_stop() {
  [ -f "$1/data/postmaster.pid" ] || return 0
  "${pg_as[@]}" "$pg_bindir/pg_ctl" -D "$1/data" -m fast -w -t 30 stop >/dev/null 2>&1 ||
    "${pg_as[@]}" "$pg_bindir/pg_ctl" -D "$1/data" -m immediate -w -t 10 stop >/dev/null 2>&1 || true
}

# pg_running DIR: whether the cluster's server runs.
pg_running() {
  [ -f "$1/data/postmaster.pid" ] && "${pg_as[@]}" "$pg_bindir/pg_ctl" -D "$1/data" status >/dev/null 2>&1
}
