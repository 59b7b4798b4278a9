#!/usr/bin/env bash
# scripts/deployment.sh and the package's nginx site, with echo-service.sh in place of the
# service so that what nginx passes on can be seen: the forwarding headers it sets, the
# logins it limits in every spelling the service routes, the bodies and heads it refuses,
# plain HTTP redirected; then up and down when parts have died or a step fails.
# Exits 77 (skipped) where nginx, PostgreSQL, openssl or curl is missing.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
deployment=$root/scripts/deployment.sh

for tool in nginx openssl curl ss flock; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
ls /usr/lib/postgresql/*/bin/initdb >/dev/null 2>&1 || { echo "skipped: PostgreSQL is not installed"; exit 77; }

dir=$(mktemp -d /tmp/radirivo-deployment-test-XXXXXX)
chmod 755 "$dir"
export RADIRIVO_SERVICE_BINARY=$here/echo-service.sh
cleanup() {
  "$deployment" down "$dir" >/dev/null 2>&1
  rm -rf "$dir"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL $*"
  failures=$((failures + 1))
}
ok() { echo "ok   $*"; }
expect() { # expect WHAT ACTUAL WANTED
  if [ "$2" = "$3" ]; then ok "$1"; else fail "$1: got [$2], wanted [$3]"; fi
}

up() { "$deployment" up "$dir" >"$dir/up.log" 2>&1; }
if ! up; then
  cat "$dir/up.log"
  echo "FAIL deployment.sh up"
  exit 1
fi
last_two=$(tail -2 "$dir/up.log")
url=$(sed -n 's/^url=//p' <<<"$last_two")
ca=$(sed -n 's/^ca=//p' <<<"$last_two")
https_port=${url##*:}
http_port=$(cat "$dir/run/nginx-http.port")
expect "up ends with url= and ca=" "$(sed 's/[0-9]*$//' <<<"$last_two" | head -1)|$ca" \
  "url=https://127.0.0.1:|$dir/tls/ca.crt"

get() { curl -sS --max-time 20 --cacert "$ca" "$@"; }
status() { curl -s -o /dev/null -w '%{http_code}' --max-time 20 --cacert "$ca" "$@"; }

# Forwarding headers: the proxy's own, whatever the client sends.
seen=$(get -H 'X-Forwarded-For: 203.0.113.9' -H 'X-Forwarded-Proto: http' -H 'Forwarded: for=203.0.113.9' \
  -H 'X-Real-IP: 203.0.113.9' -H 'X-Forwarded-Host: elsewhere.example' "$url/info_Sugar/chkExist.asp?USER=a")
expect "forwarding headers are set by the proxy, not added to" "$seen" \
  "xff=[127.0.0.1] proto=[https] forwarded=[] real-ip=[] forwarded-host=[] host=[127.0.0.1:$https_port] length=[] uri=[/info_Sugar/chkExist.asp?USER=a]"
expect "the certificate holds for localhost too, with HSTS" \
  "$(get -o /dev/null -D - "https://localhost:$https_port/Nav.htm" | grep -i '^strict-transport-security' | tr -d '\r')" \
  "Strict-Transport-Security: max-age=31536000"
expect "plain HTTP is redirected to https, path and query kept" \
  "$(curl -s -o /dev/null -w '%{http_code} %{redirect_url}' "http://127.0.0.1:$http_port/info_Sugar/chkExist.asp?USER=a")" \
  "301 https://127.0.0.1:$https_port/info_Sugar/chkExist.asp?USER=a"

# Bodies and heads: the service's own limits, held by nginx.
big=$dir/body
head -c $((4 << 20)) /dev/zero >"$big"
expect "4 MiB upload in the program's spelling passes" \
  "$(status --data-binary @"$big" "$url/info_Sugar/f_UpdateTestData.asp")" 200
expect "4 MiB upload in another spelling passes" \
  "$(status --data-binary @"$big" "$url/INFO_SUGAR/f_updatetestdata%2Easp")" 200
printf x >>"$big"
expect "an upload past 4 MiB is refused by nginx" \
  "$(status --data-binary @"$big" "$url/info_Sugar/f_UpdateTestData.asp")" 413
expect "a body elsewhere is refused by nginx" "$(status -X GET --data-binary ab "$url/info_Sugar/chkExist.asp")" 413
line() { head -c "$1" /dev/zero | tr '\0' a; }
expect "a header of 15,000 bytes passes" "$(status -H "X-Pad: $(line 15000)" "$url/Nav.htm")" 200
expect "a header of 17,000 bytes is refused" "$(status -H "X-Pad: $(line 17000)" "$url/Nav.htm")" 400
expect "36,000 bytes of headers are refused" \
  "$(status -H "X-A: $(line 12000)" -H "X-B: $(line 12000)" -H "X-C: $(line 12000)" "$url/Nav.htm")" 400

# Logins: a burst from one address meets 429 in every spelling the service takes for a
# login (it compares paths decoded and without regard to case); other paths never do.
burst() { # burst PATH: the statuses of 30 requests at once, counted
  seq 30 | xargs -P 30 -I{} curl -s -o /dev/null -w '%{http_code}\n' --path-as-is --max-time 20 \
    --cacert "$ca" "$url$1?USER=demo&PWD=wrong" | sort | uniq -c | awk '{ printf "%s:%s ", $2, $1 }'
}
for path in /info_Sugar/chklogin.asp /Info_Sugar/ChkLogin.asp /info_sugar/chklogin%2Easp \
  /info_sugar%2Fchklogin.asp //info_sugar/./chklogin.asp /info_sugar/Email/Login.asp \
  /INFO_SUGAR/EMAIL%2flogin.asp; do
  counts=$(burst "$path")
  if [[ $counts == *429:* ]]; then ok "login burst limited: $path"; else fail "login burst not limited: $path ($counts)"; fi
done
counts=$(burst /info_Sugar/chkExist.asp)
if [[ $counts == "200:30 " ]]; then ok "other paths are not limited"; else fail "other paths: $counts"; fi

# up again: the running deployment is left as it is.
pids() { cat "$dir"/run/*.pid | tr '\n' ' '; }
before=$(pids)
up || { cat "$dir/up.log"; fail "a second up"; }
expect "a second up prints the same lines and restarts nothing" "$(tail -2 "$dir/up.log")|$(pids)" "$last_two|$before"

# Parts died: up starts afresh, down stops what is left, even nginx's orphaned workers.
kill -KILL "$(cat "$dir/run/nginx.pid")" "$(cat "$dir/run/service-1.pid")"
sleep 0.5
if up && [ "$(status "$url/Nav.htm")" = 200 ]; then ok "up after nginx and a service died"; else
  cat "$dir/up.log"; fail "up after nginx and a service died"; fi
ports=$(cat "$dir"/run/*.port | tr '\n' ' ')
kill -KILL "$(cat "$dir/run/nginx.pid")"
sleep 0.5
nginx_group=$(cat "$dir/run/nginx.pid")
"$deployment" down "$dir" >"$dir/down.log" 2>&1 || { cat "$dir/down.log"; fail "down after nginx died"; }
left=
for port in $ports; do left+=$(ss -Hltnp "sport = :$port"); done
left+=$(ps -e -o pgid=,stat=,args= | awk -v g="$nginx_group" -v d="$dir/" '$2 !~ /^Z/ && $3 != "awk" && ($1 == g || index($0, d))')
expect "down leaves nothing listening and no process behind" "$left" ""

# A step that fails: what up started before it is stopped.
touch "$dir/service-data/fail-once"
if up; then fail "up with a service that fails succeeded"; else
  left=
  for port in $ports $(cat "$dir"/run/*.port); do left+=$(ss -Hltnp "sport = :$port"); done
  left+=$(ps -e -o args= | grep -F "$dir/" | grep -v grep)
  expect "a failed up stops what it had started" "$left" ""
fi

echo "deployment_test: $failures failed"
[ "$failures" -eq 0 ]
