#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Round trips per login and per recovery flow over a delayed link: the
# library beside hand-written libcurl clients, against nginx behind the link,
# with the service's names answered by a DNS server behind the link too; and
# proof that the library never uses the TCP Fast Open that server offers.
#
#   bench/delayed-link.sh [--calls N] [--rounds R] [--delay MS] [--raw FILE]
#
# Needs root. Builds the library and bench/flow-times from the bench-link
# preset (build/bench-link), installs what the rig needs when it is missing
# (vde-switch, vde-wirefilter, dnsmasq-base, nginx-light, iproute2,
# iputils-ping), sets the rig up, measures, tears it down and prints a
# Markdown table (bench/report.py --delayed-link). With --raw, the figures
# also go to FILE as "name value" lines, for scripts/bench.sh.
#
# The rig: two network namespaces, the client's and the server's, joined by a
# vde_switch (a hub with a tap device in the client's namespace) and a
# wirefilter that plugs the switch into a tap device in the server's
# namespace and holds every frame MS milliseconds (default 25) in each
# direction (this kernel has no netem). In the server's namespace dnsmasq
# answers the two names and nginx answers the service's endpoints with fixed
# JSON, with HTTP/2, a TLS session cache and TCP Fast Open
# (net.ipv4.tcp_fastopen=3 there), once with TLS 1.3 alone and once with
# TLS 1.2 alone. The client
# runs in a private mount namespace of its own, where resolv.conf names the
# DNS server behind the link and the system CA bundle also holds a CA made
# for this run (no key outlives it).
#
# Every figure is a median wall time after one warm call (bench/flow-times.cpp),
# divided by the round trip that ping measures across the link. Each of the
# two server configurations runs in turn; within one, every client and flow
# runs in turn, round after round, and the median round is kept.
#
# Around every run of the library and of the one hand-written client that
# asks for Fast Open, the rig reads the TCP Fast Open counters of both
# namespaces (/proc/net/netstat) and adds up what changed; the library's
# runs must leave them as they were, and the Fast Open client's must not
# (else the counters prove nothing). The rig fails otherwise, after printing
# its table. The address queries that reach the DNS server during the
# library's runs are counted too: one per run (its warm call) when the
# shared DNS answers serve every later call.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/.." && pwd)
die() { echo "delayed-link: $*" >&2; exit 1; }

calls=11 rounds=3 delay=25 raw=
while [ $# -gt 0 ]; do
  case $1 in
    --calls) calls=$2; shift 2 ;;
    --rounds) rounds=$2; shift 2 ;;
    --delay) delay=$2; shift 2 ;;
    --raw) raw=$2; shift 2 ;;
    *) die "usage: $0 [--calls N] [--rounds R] [--delay MS] [--raw FILE]" ;;
  esac
done
[ "$(id -u)" = 0 ] || die "needs root (network namespaces, tap devices, bind mounts)"

# --- What the rig needs --------------------------------------------------------
packages=(vde-switch vde-wirefilter dnsmasq-base nginx-light iproute2 iputils-ping util-linux openssl)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "delayed-link: installing ${missing[*]}" >&2
  # nginx's package starts the system's nginx unless a policy says no; the
  # rig runs its own, in its own namespace.
  policy=/usr/sbin/policy-rc.d made_policy=
  if [ ! -e $policy ]; then
    printf '#!/bin/sh\nexit 101\n' >$policy && chmod 755 $policy && made_policy=1
  fi
  # apt_get waits for apt's locks while another install holds them.
  . "$root/scripts/steps.sh"
  apt_get update -q >&2
  apt_get install -y -q "${missing[@]}" >&2 ||
    { [ -z "$made_policy" ] || rm -f $policy; die "cannot install ${missing[*]}"; }
  [ -z "$made_policy" ] || rm -f $policy
fi

# --- The build under test ------------------------------------------------------
# The preset's service addresses are the names the rig's DNS server answers.
account=https://account.bench.test aaa=https://aaa.bench.test
"$root/scripts/configure.sh" bench-link >/dev/null
flow_times=$root/build/bench-link/bench/flow-times

# --- The rig -------------------------------------------------------------------
client_ip=10.17.0.1 server_ip=10.17.0.2
nsc=auth-bench-client-$$ nss=auth-bench-server-$$
tmp=$(mktemp -d)
made_nsc= made_nss= switch= filter= dns= nginx_pid=$tmp/nginx/nginx.pid
stop_nginx() {
  local pid
  pid=$(cat "$nginx_pid" 2>/dev/null) || return 0
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
}
cleanup() {
  stop_nginx
  [ -z "$dns" ] || kill "$dns" 2>/dev/null || true
  [ -z "$filter" ] || kill -- "-$filter" 2>/dev/null || true
  [ -z "$switch" ] || kill "$switch" 2>/dev/null || true
  [ -z "$made_nsc" ] || ip netns del "$nsc" 2>/dev/null || true
  [ -z "$made_nss" ] || ip netns del "$nss" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# wait_for WHAT CMD...: waits up to 10 s for CMD to succeed.
wait_for() {
  local what=$1 _
  shift
  for _ in $(seq 100); do "$@" >/dev/null 2>&1 && return; sleep 0.1; done
  die "$what did not come up"
}

ip netns add "$nsc" && made_nsc=1
ip netns add "$nss" && made_nss=1
in_server() { ip netns exec "$nss" "$@"; }

ip netns exec "$nsc" vde_switch --daemon --hub --tap tap-client --sock "$tmp/switch" \
  --pidfile "$tmp/switch.pid" </dev/null >"$tmp/switch.log" 2>&1
wait_for "vde_switch" test -s "$tmp/switch.pid"
switch=$(cat "$tmp/switch.pid")
# wirefilter leaves when its standard input closes; it runs in a session of
# its own, so that the whole pipe stops with one signal to the group. The
# background jobs are plain commands, not the function, so that $! is the
# process itself (ip netns exec and setsid exec what they run) and not a
# subshell that waits for it.
ip netns exec "$nss" setsid sh -c "sleep infinity | wirefilter -v '$tmp/switch:tap://tap-server' -d $delay" \
  </dev/null >"$tmp/wirefilter.log" 2>&1 &
filter=$!
wait_for "wirefilter's tap device" ip -n "$nss" link show tap-server

ip -n "$nsc" addr add "$client_ip/24" dev tap-client
ip -n "$nss" addr add "$server_ip/24" dev tap-server
for ns in "$nsc" "$nss"; do
  ip -n "$ns" link set lo up
done
ip -n "$nsc" link set tap-client up
ip -n "$nss" link set tap-server up
# Fixed neighbours: no address resolution ever waits on the link.
mac() { ip -n "$1" -br link show "$2" | awk '{ print $3 }'; }
ip -n "$nsc" neigh replace "$server_ip" lladdr "$(mac "$nss" tap-server)" dev tap-client nud permanent
ip -n "$nss" neigh replace "$client_ip" lladdr "$(mac "$nsc" tap-client)" dev tap-server nud permanent
in_server sysctl -q -w net.ipv4.tcp_fastopen=3
wait_for "the link" ip netns exec "$nsc" ping -c 1 -W 1 -q "$server_ip"

# A CA for this run and a certificate for both names, in $tmp only.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 \
  -subj "/CN=auth-client delayed-link CA" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
  -keyout "$tmp/ca.key" -out "$tmp/ca.crt" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=account.bench.test" \
  -keyout "$tmp/server.key" -out "$tmp/server.csr" 2>/dev/null
printf '%s\n' "subjectAltName=DNS:account.bench.test,DNS:aaa.bench.test" basicConstraints=CA:FALSE \
  keyUsage=critical,digitalSignature extendedKeyUsage=serverAuth >"$tmp/server.ext"
openssl x509 -req -days 1 -in "$tmp/server.csr" -CA "$tmp/ca.crt" -CAkey "$tmp/ca.key" \
  -set_serial "0x$(openssl rand -hex 8)" -extfile "$tmp/server.ext" -out "$tmp/server.crt" 2>/dev/null
default_bundle=$(curl-config --ca)
[ -f "$default_bundle" ] || die "no CA bundle at $default_bundle"
cat "$default_bundle" "$tmp/ca.crt" >"$tmp/bundle.crt"
echo "nameserver $server_ip" >"$tmp/resolv.conf"

ip netns exec "$nss" dnsmasq --keep-in-foreground --conf-file=/dev/null --no-resolv --no-hosts \
  --bind-interfaces --listen-address="$server_ip" --user=root --pid-file="$tmp/dnsmasq.pid" \
  --host-record=account.bench.test,"$server_ip" --host-record=aaa.bench.test,"$server_ip" \
  --log-queries --log-facility="$tmp/dnsmasq.log" </dev/null >/dev/null 2>&1 &
dns=$!

# nginx_config PROTOCOL: the server's configuration for one TLS version.
nginx_config() {
  cat <<EOF
user root;
worker_processes 1;
pid $nginx_pid;
error_log $tmp/nginx/error.log warn;
events { worker_connections 256; }
http {
    access_log off;
    client_body_temp_path $tmp/nginx/body;
    default_type application/json;
    ssl_certificate $tmp/server.crt;
    ssl_certificate_key $tmp/server.key;
    ssl_protocols $1;
    ssl_session_cache shared:bench:1m;
    ssl_session_timeout 10m;
    server {
        listen $server_ip:443 ssl http2 fastopen=256;
        server_name account.bench.test aaa.bench.test;
        location = /api/User/LogIn { return 200 '{"token":"bench-token","userId":"bench-user"}'; }
        location = /api/AAA/FindUser { return 200 '{}'; }
        location = /api/AAA/SentPassCode { return 200 '{}'; }
        location = /api/AAA/CheckPassCode { return 200 '{}'; }
        location = /api/AAA/UpdatePassword { return 200 '{}'; }
        location / { return 404 '{}'; }
    }
}
EOF
}
mkdir -p "$tmp/nginx"
start_nginx() {
  stop_nginx
  nginx_config "$1" >"$tmp/nginx/nginx.conf"
  in_server nginx -e "$tmp/nginx/error.log" -p "$tmp/nginx" -c "$tmp/nginx/nginx.conf" ||
    die "nginx did not start: $(cat "$tmp/nginx/error.log")"
  wait_for "nginx" ip netns exec "$nsc" bash -c "exec 3<>/dev/tcp/$server_ip/443"
}

# in_client CMD...: CMD in the client's namespace, with the run's resolv.conf
# and CA bundle mounted over the system's in a mount namespace of its own.
in_client() {
  ip netns exec "$nsc" unshare -m --propagation private sh -c \
    'mount --bind "$1" "$2" && mount --bind "$3" /etc/resolv.conf && shift 3 && exec "$@"' \
    sh "$tmp/bundle.crt" "$default_bundle" "$tmp/resolv.conf" "$@"
}

# The round trip across the link: the median of 20 pings.
rtt() {
  ip netns exec "$nsc" ping -n -c 20 -i 0.2 "$server_ip" |
    sed -n 's/.* time=\([0-9.]*\) ms/\1/p' | sort -g |
    awk '{ t[NR] = $1 } END { printf "%.6f\n", (t[int((NR + 1) / 2)] + t[int(NR / 2) + 1]) / 2000 }'
}

# --- Measuring -----------------------------------------------------------------
# fast_open NS COUNTER...: the sum of the named TcpExt counters of NS.
fast_open() {
  local ns=$1
  shift
  ip netns exec "$ns" cat /proc/net/netstat | awk -v want=" $* " '
    $1 == "TcpExt:" && !names { for (i = 2; i <= NF; i++) name[i] = $i; names = 1; next }
    $1 == "TcpExt:" { for (i = 2; i <= NF; i++) if (index(want, " " name[i] " ")) sum += $i }
    END { print sum + 0 }'
}
# Fast Open as the server sees it (SYNs asking for a cookie, SYNs with data
# taken or refused) and as the client sees it (data in the SYN acknowledged
# or not), added up.
fast_open_now() {
  echo $(($(fast_open "$nss" TCPFastOpenPassive TCPFastOpenPassiveFail TCPFastOpenCookieReqd) +
    $(fast_open "$nsc" TCPFastOpenActive TCPFastOpenActiveFail)))
}
address_queries() { grep -c 'query\[A\]' "$tmp/dnsmasq.log" || true; }

unset https_proxy HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY
clients=(library shared shared-http1 fast-open fresh-store fresh)
flows=(login recovery)
configs=(tls13 tls12)
out=$tmp/figures
{
  echo "calls $calls"
  echo "rounds $rounds"
  echo "rtt-before $(rtt)"
} >"$out"
library_runs=0 library_fast_open=0 library_queries=0 control_fast_open=0
for config in "${configs[@]}"; do
  protocol=TLSv1.3
  [ "$config" = tls12 ] && protocol=TLSv1.2
  start_nginx "$protocol"
  echo "delayed-link: $config" >&2
  declare -A times=()
  for ((round = 0; round < rounds; round++)); do
    for client in "${clients[@]}"; do
      for flow in "${flows[@]}"; do
        fast_open_before=$(fast_open_now) queries_before=$(address_queries)
        times[$flow-$config-$client]+="$(in_client "$flow_times" "$client" "$flow" "$calls" \
          "$account" "$aaa") "
        fast_open_seen=$(($(fast_open_now) - fast_open_before))
        case $client in
          library)
            library_runs=$((library_runs + 1))
            library_fast_open=$((library_fast_open + fast_open_seen))
            library_queries=$((library_queries + $(address_queries) - queries_before)) ;;
          fast-open) control_fast_open=$((control_fast_open + fast_open_seen)) ;;
        esac
      done
    done
  done
  for key in "${!times[@]}"; do
    # shellcheck disable=SC2086
    printf '%s\n' ${times[$key]} | sort -g |
      awk -v name="$key" '{ t[NR] = $1 } END { printf "%s %s\n", name, t[int((NR + 1) / 2)] }'
  done >>"$out"
  unset times
done
echo "rtt-after $(rtt)" >>"$out"
{
  echo "dns-queries $(address_queries)"
  echo "library-runs $library_runs"
  echo "library-dns-queries $library_queries"
  echo "library-fast-open $library_fast_open"
  echo "fast-open-client-fast-open $control_fast_open"
} >>"$out"

[ -z "$raw" ] || cp "$out" "$raw"
python3 "$here/report.py" --delayed-link "$out"
[ "$library_fast_open" = 0 ] ||
  die "the library's runs used TCP Fast Open ($library_fast_open counted)"
[ "$control_fast_open" -gt 0 ] ||
  die "the Fast Open client's runs left the Fast Open counters as they were: the check sees nothing"
