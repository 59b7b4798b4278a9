#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server, then stops the server and
# removes it, however the command ends. The server is a new cluster in a temporary
# folder (Debian's postgresql package; initdb and pg_ctl run as the user postgres
# when this runs as root), listening only on a Unix socket in that folder, so it
# never clashes with a server already running. The command finds it through
#   RADIRIVO_TEST_POSTGRES  a libpq address of its database "postgres"
# Usage: scripts/with-postgres.sh [--durable] COMMAND [ARGS...]
#   --durable  keep PostgreSQL's default fsync and synchronous commit (benchmarks);
#              without it the server skips them, as nothing it holds needs to survive.
set -euo pipefail

durable=no
if [ "${1:-}" = --durable ]; then durable=yes; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--durable] COMMAND [ARGS...]" >&2; exit 2; }

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
if [ -z "$bindir" ] || [ ! -x "$bindir/initdb" ]; then
  echo "with-postgres: no PostgreSQL server found (apt-get install postgresql)" >&2
  exit 1
fi

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || { echo "with-postgres: there is no user postgres" >&2; exit 1; }
  as_owner=(runuser -u postgres --)
fi

dir=$(mktemp -d /tmp/radirivo-pg-XXXXXX)
chmod 755 "$dir"
[ ${#as_owner[@]} -eq 0 ] || chown postgres: "$dir"
started=no
cleanup() {
  if [ "$started" = yes ]; then
    "${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"${as_owner[@]}" "$bindir/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; exit 1; }
settings="-c listen_addresses= -k $dir -c max_connections=300"
[ "$durable" = yes ] || settings+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
started=yes
"${as_owner[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -o "$settings" -w -t 60 start >/dev/null ||
  { cat "$dir/server.log" >&2; exit 1; }

export RADIRIVO_TEST_POSTGRES="postgresql://postgres@/postgres?host=$dir"
echo "with-postgres: PostgreSQL $("$bindir/postgres" --version | awk '{print $3}') on $dir"
status=0
"$@" || status=$?
exit $status
