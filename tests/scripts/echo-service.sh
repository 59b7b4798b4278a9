#!/usr/bin/env bash
# Stands in for radirivo-service behind the deployment's nginx: it takes the service's
# options, says where it listens as the service does, and answers every request with the
# forwarding headers, Host, body length and URI that reached it, so that a test sees what
# the proxy passes on and what it stops. A small nginx of its own answers, in the
# foreground, as a child of this script (which keeps the service's options in its
# command line). With DATA/fail-once present it removes that file and fails at once.
set -euo pipefail
data=
while [ $# -gt 0 ]; do
  case $1 in
    --data) data=$2; shift ;;
    --seed-only) exit 0 ;;
  esac
  shift
done
[ -n "$data" ] || { echo "echo-service: no --data" >&2; exit 2; }
mkdir -p "$data"
if rm "$data/fail-once" 2>/dev/null; then
  echo "echo-service: failing as asked" >&2
  exit 3
fi

conf=$(mktemp -d "$data/echo-XXXXXX")
chmod 755 "$conf"
for _ in $(seq 100); do
  port=$((20000 + RANDOM % 12000))
  [ -n "$(ss -Hltn "sport = :$port")" ] || break
done
user_line=
[ "$(id -u)" -ne 0 ] || user_line="user www-data;"
cat >"$conf/nginx.conf" <<EOF
$user_line
worker_processes 1;
pid $conf/nginx.pid;
error_log $conf/error.log;
events { worker_connections 256; }
http {
    client_body_temp_path $conf/body;
    proxy_temp_path $conf/proxy;
    fastcgi_temp_path $conf/fastcgi;
    uwsgi_temp_path $conf/uwsgi;
    scgi_temp_path $conf/scgi;
    access_log off;
    server {
        listen 127.0.0.1:$port;
        client_max_body_size 0;
        large_client_header_buffers 4 64k;
        location / {
            default_type text/plain;
            return 200 "xff=[\$http_x_forwarded_for] proto=[\$http_x_forwarded_proto] forwarded=[\$http_forwarded] real-ip=[\$http_x_real_ip] forwarded-host=[\$http_x_forwarded_host] host=[\$http_host] length=[\$content_length] uri=[\$request_uri]\n";
        }
    }
}
EOF
nginx -p "$conf/" -c "$conf/nginx.conf" -e "$conf/error.log" -g "daemon off;" &
child=$!
trap 'kill "$child" 2>/dev/null' TERM INT
for _ in $(seq 100); do
  [ -z "$(ss -Hltn "sport = :$port")" ] || break
  kill -0 "$child" 2>/dev/null || { cat "$conf/error.log" >&2; exit 1; }
  sleep 0.05
done
echo "echo-service: listening on http://127.0.0.1:$port"
wait "$child"
