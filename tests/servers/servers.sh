# Sourced by the download tests and the benchmark: starts the loopback
# servers they use, each with its configuration and logs in one work folder,
# and stops exactly the processes it started. Call the start functions
# directly, not in $(...): the stop function needs the process ids they keep.
#   kx_free_port ADDRESS                      prints a free TCP port on ADDRESS
#   kx_nginx_start WORK ROOT ADDRESS PORT...  nginx serving ROOT on ADDRESS:PORT (each port)
#   kx_fault_start WORK NAME ROOT ADDRESS [fault_server options...]
#                                             port in KX_PORT; log in WORK/NAME.log
#   kx_tinyproxy_start WORK NAME ADDRESS TAG  port in KX_PORT; log in WORK/NAME.log,
#                                             adds the header "X-Kx-Proxy: TAG"
#   kx_service_start WORK NAME ADDRESS PORT [update_service options...]
#                                             the test update service on ADDRESS:PORT
#                                             (PORT 0: a free one); port in KX_PORT,
#                                             log in WORK/NAME.log (JSON lines)
#   kx_servers_stop                           stops every server started here
#   kx_test_wine DIR, kx_test_wine_stop       the test run's Wine prefix, or a private one
#   kx_winpath PATH                           a host path as Wine's programs see it
KX_SERVERS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
KX_SERVER_PIDS=()

kx_free_port() {
  python3 -c 'import socket,sys
s=socket.socket(); s.bind((sys.argv[1],0)); print(s.getsockname()[1]); s.close()' "$1"
}

# Waits until ADDRESS:PORT accepts connections (at most about 10 s).
kx_wait_listening() {
  python3 - "$1" "$2" <<'EOF'
import socket, sys, time
deadline = time.monotonic() + 10
while time.monotonic() < deadline:
    try:
        socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.05)
sys.exit("nothing listens on %s:%s" % (sys.argv[1], sys.argv[2]))
EOF
}

kx_nginx_start() {
  local work=$1 root=$2 address=$3
  shift 3
  local dir="$work/nginx" listen="" port
  mkdir -p "$dir/temp"
  for port in "$@"; do listen+="    listen $address:$port;"$'\n'; done
  local user=""
  [ "$(id -u)" = 0 ] && user="user root;"
  cat > "$dir/nginx.conf" <<EOF
$user
worker_processes 1;
daemon off;
pid $dir/nginx.pid;
error_log $dir/error.log warn;
events { worker_connections 512; }
http {
  default_type application/octet-stream;
  log_format ranges '\$remote_addr port=\$server_port "\$request" range="\$http_range" status=\$status bytes=\$body_bytes_sent proxy="\$http_x_kx_proxy" agent="\$http_user_agent" if_range="\$http_if_range"';
  access_log $dir/access.log ranges;
  client_body_temp_path $dir/temp/body;
  proxy_temp_path $dir/temp/proxy;
  fastcgi_temp_path $dir/temp/fastcgi;
  uwsgi_temp_path $dir/temp/uwsgi;
  scgi_temp_path $dir/temp/scgi;
  sendfile on;
  keepalive_requests 10000;
  server {
$listen    root $root;
  }
}
EOF
  nginx -c "$dir/nginx.conf" -p "$dir" >"$dir/stdout.log" 2>&1 &
  KX_SERVER_PIDS+=($!)
  for port in "$@"; do kx_wait_listening "$address" "$port" || return 1; done
}

# Waits (at most about 10 s) for a server started with --port-file
# WORK/NAME.port to write its port there; the port in KX_PORT.
kx_wait_port_file() {
  local work=$1 name=$2 what=$3 i
  for i in $(seq 100); do
    [ -s "$work/$name.port" ] && { KX_PORT=$(cat "$work/$name.port"); return 0; }
    sleep 0.1
  done
  echo "$what $name did not start: $(cat "$work/$name.out")" >&2
  return 1
}

kx_fault_start() {
  local work=$1 name=$2 root=$3 address=$4
  shift 4
  rm -f "$work/$name.port"
  python3 "$KX_SERVERS_DIR/fault_server.py" --root "$root" --bind "$address" \
    --port-file "$work/$name.port" --log "$work/$name.log" "$@" >"$work/$name.out" 2>&1 &
  KX_SERVER_PIDS+=($!)
  kx_wait_port_file "$work" "$name" "fault server"
}

kx_tinyproxy_start() {
  local work=$1 name=$2 address=$3 tag=$4 port
  port=$(kx_free_port "$address")
  cat > "$work/$name.conf" <<EOF
Port $port
Listen $address
Timeout 120
LogFile "$work/$name.log"
LogLevel Info
MaxClients 64
Allow 127.0.0.0/8
AddHeader "X-Kx-Proxy" "$tag"
EOF
  : > "$work/$name.log"
  tinyproxy -d -c "$work/$name.conf" >"$work/$name.out" 2>&1 &
  KX_SERVER_PIDS+=($!)
  kx_wait_listening "$address" "$port" || return 1
  KX_PORT=$port
}

kx_service_start() {
  local work=$1 name=$2 address=$3 port=$4
  shift 4
  rm -f "$work/$name.port"
  : > "$work/$name.log"
  python3 "$KX_SERVERS_DIR/update_service.py" --bind "$address" --port "$port" \
    --port-file "$work/$name.port" --log "$work/$name.log" "$@" >"$work/$name.out" 2>&1 &
  KX_SERVER_PIDS+=($!)
  kx_wait_port_file "$work" "$name" "update service"
}

kx_servers_stop() {
  local pid
  for pid in "${KX_SERVER_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${KX_SERVER_PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  KX_SERVER_PIDS=()
}

# A private Wine prefix in DIR with a persistent wineserver, for runs outside
# a test run that already has one (without a display: the programs run here
# are console programs).
#   kx_private_wine DIR    sets WINEPREFIX and the other Wine variables
#   kx_private_wine_stop
kx_private_wine() {
  export WINEPREFIX="$1/prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$1"
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wineboot -i >/dev/null 2>&1 || true
    wineserver -w  # the first boot's server ends once the prefix is written
  fi
  wineserver -p >/dev/null 2>&1 || true  # fails when a persistent one already serves the prefix
  # As in scripts/wine-env.sh: with no window manager, Wine manages its own
  # windows (or each window that closes waits 2 s for a manager that never
  # answers), and a crash prints its backtrace instead of a dialog.
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
}
kx_private_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
}

# Wine for a test script: the prefix of the test run when a wineserver
# already serves it (KX_WINEPREFIX, as scripts/test.sh sets it), else a
# private one in DIR, which kx_test_wine_stop then stops.
kx_test_wine() {
  if [ -n "${KX_WINEPREFIX:-}" ] && [ -d "$KX_WINEPREFIX" ]; then
    export WINEPREFIX=$KX_WINEPREFIX
  else
    kx_private_wine "$1"
    KX_OWN_WINE=1
  fi
}
kx_test_wine_stop() {
  if [ "${KX_OWN_WINE:-0}" = 1 ]; then kx_private_wine_stop; fi
  return 0
}

# A host path as Wine's programs see it.
kx_winpath() { winepath -w "$1" 2>/dev/null | tr -d '\r'; }
