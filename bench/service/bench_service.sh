#!/usr/bin/env bash
# Measures radirivo-service under loopback load with wrk: a login (chklogin, which
# writes a new session each time), the information feed (f_GetInfo) and, as the floor
# of the HTTP layer, a static file (/Nav.htm) served by the same process. 1, 8 and 64
# connections each; then logins with a wrong password, as a guesser sends them.
# Usage: bench_service.sh PATH/TO/radirivo-service [seconds per run] [service options...]
set -euo pipefail
service=${1:?usage: bench_service.sh PATH/TO/radirivo-service [seconds]}
seconds=${2:-5}
shift $(( $# < 2 ? $# : 2 ))
command -v wrk >/dev/null || { echo "bench: wrk is not installed (apt-get install wrk)" >&2; exit 1; }

data=$(mktemp -d)
out=$(mktemp)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true
  rm -rf "$data" "$out"
}
trap cleanup EXIT

"$service" --port 0 --seed --data "$data" "$@" >"$out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q 'listening on' "$out" && break; sleep 0.1; done
base=$(grep -o 'http://[0-9.]*:[0-9]*' "$out" | head -1)
[ -n "$base" ] || { echo "bench: the service did not start:" >&2; cat "$out" >&2; exit 1; }

# Percent-encoded UTF-8, as the program sends them.
declare -A url=(
  [static]="$base/Nav.htm"
  [chklogin]="$base/info_Sugar/chklogin.asp?USER=demo&PWD=demo123"
  [f_GetInfo]="$base/info_Sugar/f_GetInfo.asp?type=%E9%A5%AE%E9%A3%9F"
)
# Make sure each address answers as expected before measuring it.
curl_get() { exec 3<>"/dev/tcp/127.0.0.1/${base##*:}"; printf 'GET %s HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n' "${1#"$base"}" >&3; cat <&3; exec 3>&-; }
curl_get "${url[chklogin]}" | grep -q '登录成功！' || { echo "bench: demo login fails" >&2; exit 1; }
curl_get "${url[f_GetInfo]}" | grep -q '读取资讯信息成功！' || { echo "bench: feed fails" >&2; exit 1; }

# CPU seconds (user + system) the service has used so far.
cpu_seconds() { awk -v t="$(getconf CLK_TCK)" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$pid/stat"; }

# Runs wrk once; prints one table row and leaves the request rate in $rate. The
# service's CPU time per request is the figure to compare on a busy machine, where
# the request rate also measures what else runs.
measure() {
  local name=$1 c=$2 target=$3 result p99 non2xx sock requests cpu0 cpu1
  cpu0=$(cpu_seconds)
  result=$(wrk -t"$(( c < 2 ? 1 : 2 ))" -c"$c" -d"${seconds}s" --latency "$target")
  cpu1=$(cpu_seconds)
  rate=$(awk '/^Requests\/sec:/ {print $2}' <<<"$result")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$result")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ {print $NF}' <<<"$result")
  sock=$(awk -F'[ ,]+' '/Socket errors:/ {print $4+$6+$8+$10}' <<<"$result")
  requests=$(awk '/requests in/ {print $1}' <<<"$result")
  printf '%-10s %5s %12s %10s %8s %12s\n' "$name" "$c" "$rate" "$p99" "$(( ${non2xx:-0} + ${sock:-0} ))" \
    "$(awk -v a="$cpu0" -v b="$cpu1" -v n="$requests" 'BEGIN { printf "%.1f", n ? (b - a) * 1e6 / n : 0 }')"
}

printf '%-10s %5s %12s %10s %8s %12s\n' endpoint conns 'req/s' 'p99' errors 'CPU us/req'
declare -A rps
for name in static chklogin f_GetInfo; do
  for c in 1 8 64; do
    measure "$name" "$c" "${url[$name]}"
    rps[$name,$c]=$rate
  done
done
# A wrong password misses the verification cache and pays the slow Argon2id hash, but
# only ten times a minute from one address: the rest are answered at once without it,
# so this measures what guessing from one address costs the service now.
for c in 1 8; do
  measure wrong-pwd "$c" "$base/info_Sugar/chklogin.asp?USER=demo&PWD=wrong"
done
echo
for c in 1 8 64; do
  awk -v c="$c" -v s="${rps[static,$c]}" -v l="${rps[chklogin,$c]}" -v i="${rps[f_GetInfo,$c]}" \
    'BEGIN { printf "%2d connections: static/chklogin = %.2fx, static/f_GetInfo = %.2fx (goal for chklogin: at most 2x)\n", c, s / l, s / i }'
done
