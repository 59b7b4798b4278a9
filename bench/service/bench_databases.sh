#!/usr/bin/env bash
# Measures radirivo-service on its two databases side by side: a login (chklogin,
# which writes a session) and the information feed (f_GetInfo, a read), under wrk on
# loopback, against SQLite in the data folder and against PostgreSQL, with one service
# process and with two processes sharing the database. With two, wrk loads both at once,
# half the connections each, and their rates add up. Prints the rates and their ratios.
# PostgreSQL is a throwaway server with its default durability (scripts/with-postgres.sh).
# Usage: bench_databases.sh PATH/TO/radirivo-service [seconds per run] [connections]
set -euo pipefail
service=${1:?usage: bench_databases.sh PATH/TO/radirivo-service [seconds] [connections]}
seconds=${2:-5}
conns=${3:-16}
here=$(cd "$(dirname "$0")" && pwd)
command -v wrk >/dev/null || { echo "bench: wrk is not installed (apt-get install wrk)" >&2; exit 1; }

if [ -z "${RADIRIVO_TEST_POSTGRES:-}" ]; then
  exec "$here/../../scripts/with-postgres.sh" --durable "$0" "$@"
fi

work=$(mktemp -d)
pids=()
stop_all() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null && wait "$p" 2>/dev/null || true; done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT

declare -A path=(
  [chklogin]="/info_Sugar/chklogin.asp?USER=demo&PWD=demo123"
  [f_GetInfo]="/info_Sugar/f_GetInfo.asp?type=%E9%A5%AE%E9%A3%9F"
)

# Starts a service process; appends its base address to $bases.
start() {
  local log="$work/service-${#pids[@]}.log"
  "$service" --port 0 --seed --data "$work/data" "$@" >"$log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do grep -q 'listening on' "$log" && break; sleep 0.1; done
  local base
  base=$(grep -o 'http://[0-9.]*:[0-9]*' "$log" | head -1)
  [ -n "$base" ] || { echo "bench: the service did not start:" >&2; cat "$log" >&2; exit 1; }
  bases+=("$base")
  # The first login pays the slow hash; the rest find it verified, as a returning user does.
  exec 3<>"/dev/tcp/127.0.0.1/${base##*:}"
  printf 'GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' "${path[chklogin]}" >&3
  grep -q '登录成功' <&3 || { echo "bench: the demo login fails on $base" >&2; exit 1; }
  exec 3>&-
}


# Loads every address in $bases at once for $seconds; prints the summed rate.
load() {
  local target=$1 n=${#bases[@]} i out=() loaders=()
  for i in "${!bases[@]}"; do
    out+=("$work/wrk-$i")
    wrk -t1 -c"$(( conns / n ))" -d"${seconds}s" "${bases[$i]}$target" >"$work/wrk-$i" &
    loaders+=($!)
  done
  wait "${loaders[@]}"
  for f in "${out[@]}"; do
    if grep -q 'Non-2xx' "$f"; then echo "bench: errors under load:" >&2; cat "$f" >&2; exit 1; fi
  done
  awk '/^Requests\/sec:/ { s += $2 } END { printf "%.0f", s }' "${out[@]}"
}

declare -A rate
for db in sqlite postgresql; do
  for procs in 1 2; do
    rm -rf "$work/data"
    bases=()
    args=()
    [ "$db" = postgresql ] && args=(--database "$RADIRIVO_TEST_POSTGRES")
    [ "$db" = postgresql ] && PGOPTIONS='-c client_min_messages=warning' psql -q "$RADIRIVO_TEST_POSTGRES" -c 'DROP SCHEMA public CASCADE; CREATE SCHEMA public' >/dev/null
    for _ in $(seq "$procs"); do start "${args[@]}"; done
    for ep in chklogin f_GetInfo; do
      rate[$db,$procs,$ep]=$(load "${path[$ep]}")
    done
    stop_all
  done
done

printf '%-10s %-11s %12s %12s %10s\n' endpoint processes 'SQLite r/s' 'PgSQL r/s' 'Pg/SQLite'
for ep in chklogin f_GetInfo; do
  for procs in 1 2; do
    s=${rate[sqlite,$procs,$ep]} p=${rate[postgresql,$procs,$ep]}
    printf '%-10s %-11s %12s %12s %9.2fx\n' "$ep" "$procs" "$s" "$p" "$(awk -v a="$p" -v b="$s" 'BEGIN { print b ? a / b : 0 }')"
  done
done
echo
for ep in chklogin f_GetInfo; do
  awk -v e="$ep" -v s1="${rate[sqlite,1,$ep]}" -v s2="${rate[sqlite,2,$ep]}" \
      -v p1="${rate[postgresql,1,$ep]}" -v p2="${rate[postgresql,2,$ep]}" \
    'BEGIN { printf "%-10s two processes / one: SQLite %.2fx, PostgreSQL %.2fx\n", e, s2 / s1, p2 / p1 }'
done
echo "($conns connections, ${seconds}s a run, $(nproc) processors: wrk shares them with the service and the database)"
