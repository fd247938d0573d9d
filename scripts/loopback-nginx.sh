# Sourced by the updater's demo and benchmarks: nginx serving WORK/www on a free loopback port.
#   start_loopback_nginx WORK PROBE_PATH [SERVER_CONFIG]   sets port and nginx_pid, returns once PROBE_PATH
#   answers; SERVER_CONFIG goes inside the server block (a location with limit_rate, say).
# Each line of WORK/access.log is tab-separated: connection, its request number, scheme, "request line",
# status, body bytes sent, "Range", "If-Range", protocol.

free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null || { echo "$p"; return; }
  done
}

start_loopback_nginx() {
  local work=$1 probe=$2 server_config=${3:-}
  mkdir -p "$work/temp"
  port=$(free_port)
  cat > "$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  log_format fields '\$connection\t\$connection_requests\t\$scheme\t"\$request"\t\$status\t\$body_bytes_sent\t"\$http_range"\t"\$http_if_range"\t\$server_protocol';
  access_log $work/access.log fields;
  client_body_temp_path $work/temp/body;
  proxy_temp_path $work/temp/proxy;
  fastcgi_temp_path $work/temp/fastcgi;
  uwsgi_temp_path $work/temp/uwsgi;
  scgi_temp_path $work/temp/scgi;
  default_type application/octet-stream;
  sendfile on;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    $server_config
  }
}
CONF
  nginx -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 100); do
    curl -sf --noproxy '*' -o /dev/null "http://127.0.0.1:$port/$probe" && return 0
    sleep 0.1
  done
  echo "nginx did not start on port $port" >&2
  return 1
}
