#!/usr/bin/env bash
# The service as a deployment beyond one process, on this machine, with all its state in
# one folder:
#   up DIR    starts a PostgreSQL server (scripts/lib/postgres.sh, password logins on a
#             loopback port), two radirivo-service processes on it (the Release build in
#             build-release/, built when missing) sharing DIR/service-data, and nginx in
#             front of them with the package's site file, TLS from a certificate
#             authority of its own (DIR/tls/ca.crt) for 127.0.0.1 and localhost.
#             Its last two lines are "url=https://127.0.0.1:PORT" and "ca=DIR/tls/ca.crt".
#             A second up finds a deployment that runs and prints them again; one that
#             is partly stopped is stopped and started afresh. The database, the data
#             folder and the certificates are kept from one up to the next, and so are
#             the ports where they are still free.
#   down DIR  stops whatever up started there, however much of it still runs, and
#             checks that none of its ports is listened on any more.
# A step of up that fails stops what up had started. Runs as root (as CI does; the
# database server and nginx's workers then run as postgres and www-data, which must be
# able to enter DIR) or as any user. RADIRIVO_SERVICE_BINARY names another build of
# the service.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/lib/postgres.sh"

usage() {
  echo "usage: $0 up|down DIR" >&2
  exit 2
}
[ $# -eq 2 ] || usage
action=$1
case $action in up | down) ;; *) usage ;; esac
say() { echo "deployment: $*"; }
fail() {
  echo "deployment: $*" >&2
  exit 1
}

if [ "$action" = down ] && [ ! -d "$2" ]; then
  say "nothing to stop in $2"
  exit 0
fi
mkdir -p "$2"
dir=$(cd "$2" && pwd -P)
# The folder's path goes into nginx's configuration and PostgreSQL's options as it is.
[[ $dir =~ ^/[A-Za-z0-9._/+-]*$ ]] || fail "$dir: use a folder whose path holds only letters, digits and ._+-/"
run=$dir/run
mkdir -p "$run"
exec 9>"$run/lock"
flock -w 300 9 || fail "another deployment.sh up or down holds $dir"

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# A process group up started: its leader's pid is in run/NAME.pid. It is ours while its
# leader's command line names DIR, or, after nginx's master died, while nginx's workers
# alone are left in it.
group_of() {
  local pid
  pid=$(cat "$run/$1.pid" 2>/dev/null) || return 1
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  local members
  # Zombies are left out: they hold nothing, and nobody may be there to reap them.
  members=$(ps -e -o pgid=,stat=,args= | awk -v g="$pid" '$1 == g && $2 !~ /^Z/ { $1 = $2 = ""; print }')
  [ -n "$members" ] || return 1
  if grep -qF -- "$dir/" <<<"$members" || ! grep -qv '^ *nginx: \(worker\|cache\)' <<<"$members"; then
    echo "$pid"
  else
    return 1
  fi
}
leader_alive() { # the group's leader itself, not only what it left behind
  local pid
  pid=$(group_of "$1") && tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/"
}
stop_group() {
  local pid
  pid=$(group_of "$1") || return 0
  kill -TERM -- "-$pid" 2>/dev/null || true
  for _ in $(seq 100); do group_of "$1" >/dev/null || return 0; sleep 0.1; done
  say "$1 did not stop within 10 s: killing it"
  kill -KILL -- "-$pid" 2>/dev/null || true
  for _ in $(seq 50); do group_of "$1" >/dev/null || return 0; sleep 0.1; done
}
port_of() { cat "$run/$1.port" 2>/dev/null || true; }
listening() { [ -n "$(ss -Hltn "sport = :$1" 2>/dev/null)" ]; }

# ours_on PORT: the processes listening on PORT that up started (their command line names
# DIR, or they belong to a group it started); another program may have the port by now.
ours_on() {
  local pid leaders
  leaders=" $(cat "$run"/*.pid 2>/dev/null | tr '\n' ' ') "
  for pid in $(ss -Hltnp "sport = :$1" 2>/dev/null | grep -o 'pid=[0-9]*' | sed 's/pid=//' | sort -u); do
    if tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$dir/" ||
      [[ $leaders == *" $(ps -o pgid= -p "$pid" | tr -d ' ') "* ]]; then
      echo "$pid"
    fi
  done
}

# Stops nginx, the services and the database server, whichever of them run, and fails
# when one of them still listens afterwards.
stop_all() {
  stop_group nginx
  stop_group service-2
  stop_group service-1
  if [ -f "$dir/postgres/data/PG_VERSION" ] && pg_prepare; then pg_stop "$dir/postgres"; fi
  local left=0 port name
  for name in nginx-https nginx-http service-1 service-2 postgres; do
    port=$(port_of "$name")
    [[ $port =~ ^[0-9]+$ ]] || continue
    for _ in $(seq 50); do [ -n "$(ours_on "$port")" ] || break; sleep 0.1; done
    if [ -n "$(ours_on "$port")" ]; then
      echo "deployment: port $port ($name) is still listened on:" >&2
      ss -ltnp "sport = :$port" >&2 || true
      left=1
    fi
  done
  return $left
}

if [ "$action" = down ]; then
  stop_all || fail "stopped what it could in $dir, but something still listens"
  say "stopped everything in $dir"
  exit 0
fi

# --- up ---

running() {
  leader_alive service-1 && leader_alive service-2 && leader_alive nginx && pg_prepare 2>/dev/null &&
    pg_running "$dir/postgres" && listening "$(port_of nginx-https)"
}
report() {
  say "PostgreSQL 127.0.0.1:$(port_of postgres), services 127.0.0.1:$(port_of service-1) and" \
    "127.0.0.1:$(port_of service-2), plain HTTP http://127.0.0.1:$(port_of nginx-http) (redirects);" \
    "logs in $dir/log and $dir/nginx"
  echo "url=https://127.0.0.1:$(port_of nginx-https)"
  echo "ca=$dir/tls/ca.crt"
}
if [ -f "$run/nginx.pid" ] && running; then
  say "already up in $dir"
  report
  exit 0
fi

say "checking Debian packages"
"$root/scripts/deps.sh" deploy
pg_prepare || exit 1

service_bin=${RADIRIVO_SERVICE_BINARY:-$root/build-release/service/radirivo-service}
if [ ! -x "$service_bin" ]; then
  [ -z "${RADIRIVO_SERVICE_BINARY:-}" ] || fail "$service_bin is not an executable"
  say "building radirivo-service (Release, build-release/)"
  cmake -S "$root" -B "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DRADIRIVO_BUILD_TESTS=OFF \
    -DRADIRIVO_BUILD_BENCH=OFF >/dev/null
  cmake --build "$root/build-release" -j "$(nproc 2>/dev/null || echo 2)" --target radirivo-service
fi

# Whatever is left of an earlier up goes first, so that every pid and port below is new.
stop_all >/dev/null || fail "something of an earlier deployment in $dir still listens"

completed=no
on_exit() {
  if [ "$completed" != yes ]; then
    echo "deployment: up failed; stopping what it started" >&2
    stop_all >/dev/null || true
  fi
}
trap on_exit EXIT
trap 'exit 130' INT TERM

taken=" "
# pick_port NAME: the port NAME had before if nobody listens there now, else a free one
# below the range the kernel hands out to outgoing connections.
pick_port() {
  local port
  port=$(port_of "$1")
  if ! [[ $port =~ ^[0-9]+$ ]] || listening "$port" || [[ $taken == *" $port "* ]]; then
    for _ in $(seq 200); do
      port=$((20000 + RANDOM % 12000))
      listening "$port" || [[ $taken == *" $port "* ]] || break
    done
  fi
  taken+="$port "
  echo "$port" >"$run/$1.port"
}
# wait_for WHAT SECONDS COMMAND...: until the command succeeds
wait_for() {
  local what=$1 deadline=$((SECONDS + $2))
  shift 2
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || fail "$what did not come up within $2 s"
    sleep 0.1
  done
}

# The certificates: a certificate authority and a server certificate it signs, made again
# when they are missing, do not match or expire within a day. The authority's key is not
# kept: nothing is signed with it again, and nobody can make it vouch for another server.
mkdir -p "$dir/log"
tls=$dir/tls
if ! openssl verify -CAfile "$tls/ca.crt" "$tls/server.crt" >/dev/null 2>&1 ||
  ! openssl x509 -checkend 86400 -noout -in "$tls/server.crt" >/dev/null 2>&1 ||
  ! openssl x509 -checkend 86400 -noout -in "$tls/ca.crt" >/dev/null 2>&1 ||
  [ ! -s "$tls/server.key" ]; then
  say "making a certificate authority and a server certificate in $tls"
  rm -rf "$tls"
  mkdir -p "$tls"
  (
    cd "$tls"
    umask 077
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 365 \
      -subj "/CN=radirivo deployment CA" -keyout ca.key -out ca.crt \
      -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
      -keyout server.key -out server.csr
    printf '%s\n' "basicConstraints=critical,CA:FALSE" "keyUsage=critical,digitalSignature" \
      "extendedKeyUsage=serverAuth" "subjectAltName=IP:127.0.0.1,DNS:localhost" \
      "subjectKeyIdentifier=hash" "authorityKeyIdentifier=keyid" >server.ext
    openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial -days 364 \
      -extfile server.ext -out server.crt
    rm -f server.csr server.ext ca.srl ca.key
    chmod 644 ca.crt server.crt
  ) >"$dir/log/openssl.log" 2>&1 || { cat "$dir/log/openssl.log" >&2; fail "openssl could not make the certificates"; }
fi

# PostgreSQL: password logins only, on loopback. The passwords stay in DIR/run, which
# only this user reads, and reach libpq through a password file.
mkdir -p "$dir/postgres"
chmod 700 "$run"
pgpass=$run/pgpass
if [ ! -f "$dir/postgres/data/PG_VERSION" ] || [ ! -s "$pgpass" ]; then
  say "creating a PostgreSQL cluster in $dir/postgres"
  rm -rf "$dir/postgres/data"
  pg_own "$dir/postgres" || exit 1
  superuser=$(openssl rand -hex 24)
  service_password=$(openssl rand -hex 24)
  (
    umask 077
    printf '127.0.0.1:*:*:postgres:%s\n127.0.0.1:*:*:radirivo:%s\n' "$superuser" "$service_password" >"$pgpass"
    printf '%s\n' "$superuser" >"$dir/postgres/pwfile"
  )
  [ ${#pg_as[@]} -eq 0 ] || chown postgres: "$dir/postgres/pwfile"
  pg_init "$dir/postgres" --auth=scram-sha-256 "--pwfile=$dir/postgres/pwfile" ||
    { rm -f "$dir/postgres/pwfile"; exit 1; }
  rm -f "$dir/postgres/pwfile"
fi
export PGPASSFILE=$pgpass
pick_port postgres
pg_port=$(port_of postgres)
say "starting PostgreSQL on 127.0.0.1:$pg_port"
pg_start "$dir/postgres" "-c listen_addresses=127.0.0.1 -p $pg_port -c unix_socket_directories=" 9>&- || exit 1
psql=("$pg_bindir/psql" -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$pg_port" -U postgres -d postgres)
# The service's own user and database, unless an earlier up made them.
if [ -z "$("${psql[@]}" -Atc "SELECT 1 FROM pg_roles WHERE rolname = 'radirivo'")" ]; then
  service_password=$(awk -F: '$4 == "radirivo" { print $5 }' "$pgpass")
  "${psql[@]}" -c "CREATE ROLE radirivo LOGIN PASSWORD '$service_password'"
fi
if [ -z "$("${psql[@]}" -Atc "SELECT 1 FROM pg_database WHERE datname = 'radirivo'")" ]; then
  "${psql[@]}" -c "CREATE DATABASE radirivo OWNER radirivo"
fi
database=postgresql://radirivo@127.0.0.1:$pg_port/radirivo

# The services: one data folder, seeded once before both start so they never race to.
data=$dir/service-data
"$service_bin" --data "$data" --database "$database" --seed-only >"$dir/log/seed.log" 2>&1 ||
  { cat "$dir/log/seed.log" >&2; fail "the service could not set up its data"; }
for n in 1 2; do
  log=$dir/log/service-$n.log
  # Every client reaches the service from nginx's address: nginx limits the logins of each.
  setsid "$service_bin" --data "$data" --database "$database" --port 0 --wrong-logins 0 --log </dev/null \
    >"$log" 2>&1 9>&- &
  echo $! >"$run/service-$n.pid"
done
for n in 1 2; do
  log=$dir/log/service-$n.log
  service_port() { grep -o 'http://127\.0\.0\.1:[0-9]*' "$1" | head -1 | sed 's/.*://'; }
  started() {
    [ -n "$(service_port "$log")" ] && return 0
    kill -0 "$(cat "$run/service-$n.pid")" 2>/dev/null || { cat "$log" >&2; fail "service $n ended"; }
    return 1
  }
  wait_for "service $n" 60 started
  service_port "$log" >"$run/service-$n.port"
  say "service $n on 127.0.0.1:$(port_of "service-$n")"
done

# nginx: the package's site file with this deployment's ports and paths in place of the
# package's defaults, inside a configuration of its own.
pick_port nginx-https
pick_port nginx-http
https_port=$(port_of nginx-https)
http_port=$(port_of nginx-http)
conf=$dir/nginx
mkdir -p "$conf/tmp"
site=$root/packaging/radirivo-service/nginx-site
upstreams="    server 127.0.0.1:$(port_of service-1);\n    server 127.0.0.1:$(port_of service-2);\n"
awk -v https="$https_port" -v http="$http_port" -v upstreams="$upstreams" -v dir="$dir" '
  /^upstream / { inside = 1 }
  inside && /^}/ { inside = 0 }
  inside && /^ *#? *server 127\.0\.0\.1:[0-9]+;/ { if (!listed++) printf upstreams; next }
  /listen \[::\]:/ { next }
  {
    sub(/listen 80;/, "listen 127.0.0.1:" http ";")
    sub(/listen 443 ssl;/, "listen 127.0.0.1:" https " ssl;")
    sub(/server_name radirivo\.example\.org;/, "server_name 127.0.0.1 localhost;")
    sub(/https:\/\/\$host\$request_uri/, "https://$host:" https "$request_uri")
    sub(/\/etc\/ssl\/certs\/radirivo-service\.pem/, dir "/tls/server.crt")
    sub(/\/etc\/ssl\/private\/radirivo-service\.key/, dir "/tls/server.key")
    sub(/\/var\/log\/nginx\/radirivo-service\./, dir "/nginx/")
    print
  }' "$site" >"$conf/radirivo-service.conf"
if grep -v '^ *#' "$conf/radirivo-service.conf" | grep -qE 'listen (80|443)|example\.org|/etc/ssl|/var/log|:873[0-9];|\$host\$'; then
  fail "$site holds a line deployment.sh does not know how to place here"
fi
user_line=
[ "$(id -u)" -ne 0 ] || user_line="user www-data;"
cat >"$conf/nginx.conf" <<EOF
# Written by scripts/deployment.sh; the site is packaging/radirivo-service/nginx-site.
$user_line
worker_processes 2;
pid $conf/nginx.pid;
error_log $conf/error.log warn;
events {
    worker_connections 1024;
}
http {
    default_type application/octet-stream;
    client_body_temp_path $conf/tmp/body;
    proxy_temp_path $conf/tmp/proxy;
    fastcgi_temp_path $conf/tmp/fastcgi;
    uwsgi_temp_path $conf/tmp/uwsgi;
    scgi_temp_path $conf/tmp/scgi;
    include $conf/radirivo-service.conf;
}
EOF
nginx_args=(-p "$conf/" -c "$conf/nginx.conf" -e "$conf/error.log")
"$nginx_bin" -t -q "${nginx_args[@]}" || fail "nginx refused the configuration in $conf"
say "starting nginx on 127.0.0.1:$https_port (https) and 127.0.0.1:$http_port (http)"
setsid "$nginx_bin" "${nginx_args[@]}" -g "daemon off;" </dev/null >>"$conf/error.log" 2>&1 9>&- &
echo $! >"$run/nginx.pid"
nginx_up() {
  kill -0 "$(cat "$run/nginx.pid")" 2>/dev/null || { tail -5 "$conf/error.log" >&2; fail "nginx ended"; }
  listening "$https_port" && listening "$http_port"
}
wait_for nginx 20 nginx_up

# The whole path, once: TLS with this authority, nginx, a service, the database.
answered() {
  [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 --cacert "$tls/ca.crt" \
    "https://127.0.0.1:$https_port/info_Sugar/f_GetVersion.asp")" = 200 ]
}
wait_for "an answer through nginx" 10 answered

completed=yes
report
