#!/usr/bin/env bash
# Runs a command beside a throwaway PostgreSQL server, then stops the server and
# removes it, however the command ends. The server is a new cluster in a temporary
# folder (scripts/lib/postgres.sh), listening only on a Unix socket in that folder,
# so it never clashes with a server already running. The command finds it through
#   RADIRIVO_TEST_POSTGRES  a libpq address of its database "postgres"
# Usage: scripts/with-postgres.sh [--durable] COMMAND [ARGS...]
#   --durable  keep PostgreSQL's default fsync and synchronous commit (benchmarks);
#              without it the server skips them, as nothing it holds needs to survive.
set -euo pipefail

durable=no
if [ "${1:-}" = --durable ]; then durable=yes; shift; fi
[ $# -gt 0 ] || { echo "usage: $0 [--durable] COMMAND [ARGS...]" >&2; exit 2; }

. "$(dirname "$0")/lib/postgres.sh"
pg_prepare || exit 1

dir=$(mktemp -d /tmp/radirivo-pg-XXXXXX)
cleanup() {
  pg_stop "$dir"
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

pg_own "$dir" && pg_init "$dir" || exit 1
settings="-c listen_addresses= -k $dir -c max_connections=300"
[ "$durable" = yes ] || settings+=" -c fsync=off -c synchronous_commit=off -c full_page_writes=off"
pg_start "$dir" "$settings" || exit 1

export RADIRIVO_TEST_POSTGRES="postgresql://postgres@/postgres?host=$dir"
echo "with-postgres: PostgreSQL $("$pg_bindir/postgres" --version | awk '{print $3}') on $dir"
status=0
"$@" || status=$?
exit $status
