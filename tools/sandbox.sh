#!/bin/bash
# Runs a command inside a private network + mount namespace where the
# stand-in service listens on 127.0.0.1 and its test CA is trusted by the
# system CA bundle (which is what libcurl reads).
#
#   tools/sandbox.sh CMD [ARGS...]
#
# The command sees STANDIN_CONTROL, STANDIN_MAILBOX, STANDIN_ACCOUNT,
# STANDIN_AAA, STANDIN_UNTRUSTED, STANDIN_PLAIN, STANDIN_CA (the test CA's
# certificate), and the addresses of three listeners that fail on purpose:
# STANDIN_WRONG_HOST (a trusted certificate for another host name),
# STANDIN_EXPIRED (a trusted certificate that has expired) and STANDIN_SILENT
# (connects, never answers).  The script exits with the
# command's status.  Loopback is private to each sandbox, so several
# sandboxes can run at once on the same fixed ports.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
die() { echo "sandbox.sh: $*" >&2; exit 125; }

[ $# -gt 0 ] || die "usage: $0 CMD [ARGS...]"

# The marker holds our process id and the network and mount namespaces we
# started from.  unshare execs us in the same process, so we are inside only
# when the id is ours and both namespaces differ from the recorded ones: a
# stale or hand-set marker never makes us touch the host's CA bundle.
net=$(readlink /proc/self/ns/net) mnt=$(readlink /proc/self/ns/mnt)
inside() {
    local pid was_net was_mnt
    read -r pid was_net was_mnt <<<"${AUTH_SANDBOX_INSIDE:-}"
    [[ $pid == "$$" && $was_net == net:* && $was_mnt == mnt:* &&
        $was_net != "$net" && $was_mnt != "$mnt" ]]
}
if ! inside; then
    if [ "$(id -u)" = 0 ]; then ns=(unshare -m -n); else ns=(unshare -U -r -m -n); fi
    AUTH_SANDBOX_INSIDE="$$ $net $mnt" exec "${ns[@]}" "$here/sandbox.sh" "$@"
fi
unset AUTH_SANDBOX_INSIDE  # a nested call makes a sandbox of its own

ip link set lo up || die "cannot bring up loopback"

tmp=$(mktemp -d) || die "cannot make a temporary directory"
server= bundle=
cleanup() {
    if [ -n "$server" ]; then kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; fi
    if [ -n "$bundle" ]; then umount "$bundle" 2>/dev/null; fi
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# make_ca NAME: a self-signed CA in $tmp/NAME-ca.{crt,key}.
make_ca() {
    openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
        -subj "/CN=auth-client $1 test CA" \
        -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign \
        -keyout "$tmp/$1-ca.key" -out "$tmp/$1-ca.crt" 2>/dev/null
}
# server_request NAME HOST: a key and a signing request for HOST in $tmp/NAME.{key,csr},
# with the server extensions for HOST in $tmp/NAME.ext.
server_request() {
    local san=DNS:$2
    [ "$2" = localhost ] && san=DNS:localhost,IP:127.0.0.1
    openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=$2" \
        -keyout "$tmp/$1.key" -out "$tmp/$1.csr" 2>/dev/null &&
    printf '%s\n' "subjectAltName=$san" basicConstraints=CA:FALSE \
        keyUsage=critical,digitalSignature extendedKeyUsage=serverAuth >"$tmp/$1.ext"
}
# make_server NAME CA [HOST]: a certificate for HOST (default localhost) in
# $tmp/NAME.{crt,key}, signed by CA, valid from now on.
make_server() {
    server_request "$1" "${3:-localhost}" &&
    openssl x509 -req -days 2 -in "$tmp/$1.csr" -CA "$tmp/$2-ca.crt" -CAkey "$tmp/$2-ca.key" \
        -set_serial "0x$(openssl rand -hex 8)" -extfile "$tmp/$1.ext" -out "$tmp/$1.crt" 2>/dev/null
}
# make_expired NAME CA: a localhost certificate signed by CA that expired in
# 2020.  Only "openssl ca" lets the validity start in the past.
make_expired() {
    server_request "$1" localhost || return
    mkdir "$tmp/$1-ca.db" && : >"$tmp/$1-ca.db/index" && openssl rand -hex 8 >"$tmp/$1-ca.db/serial" &&
    printf '%s\n' '[ca]' default_ca=expired '[expired]' "database=$tmp/$1-ca.db/index" \
        "serial=$tmp/$1-ca.db/serial" "new_certs_dir=$tmp/$1-ca.db" default_md=sha256 \
        policy=any '[any]' commonName=supplied >"$tmp/$1-ca.cnf" &&
    openssl ca -batch -notext -config "$tmp/$1-ca.cnf" -cert "$tmp/$2-ca.crt" \
        -keyfile "$tmp/$2-ca.key" -startdate 20200101000000Z -enddate 20200102000000Z \
        -extfile "$tmp/$1.ext" -in "$tmp/$1.csr" -out "$tmp/$1.crt" 2>/dev/null
}
for name in trusted untrusted; do
    make_ca $name && make_server $name $name || die "cannot make the $name test certificates"
done
make_server wrong-host trusted other-host.test || die "cannot make the wrong-host test certificate"
make_expired expired trusted || die "cannot make the expired test certificate"

default=$(curl-config --ca 2>/dev/null)
[ -n "$default" ] || default=/etc/ssl/certs/ca-certificates.crt
[ -f "$default" ] || die "no CA bundle at $default"
cat "$default" "$tmp/trusted-ca.crt" >"$tmp/bundle.crt" &&
    mount --bind "$tmp/bundle.crt" "$default" || die "cannot mount the test CA bundle over $default"
bundle=$default

: >"$tmp/mailbox"
python3 "$here/standin/standin.py" --mailbox "$tmp/mailbox" \
    --cert "$tmp/trusted.crt" --key "$tmp/trusted.key" \
    --untrusted-cert "$tmp/untrusted.crt" --untrusted-key "$tmp/untrusted.key" \
    --tls-listener wrong-host 18446 "$tmp/wrong-host.crt" "$tmp/wrong-host.key" \
    --tls-listener expired 18447 "$tmp/expired.crt" "$tmp/expired.key" \
    --silent-port 18448 &
server=$!

healthy() {
    (exec 3<>/dev/tcp/127.0.0.1/18090 &&
        printf 'GET /health HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n' >&3 &&
        grep -qx ok <&3) 2>/dev/null
}
for _ in $(seq 100); do
    healthy && break
    kill -0 "$server" 2>/dev/null || die "the stand-in service exited at start"
    sleep 0.1
done
healthy || die "the stand-in service did not come up"

export STANDIN_CONTROL=http://127.0.0.1:18090
export STANDIN_MAILBOX=$tmp/mailbox
export STANDIN_ACCOUNT=https://127.0.0.1:18443
export STANDIN_AAA=https://127.0.0.1:18444
export STANDIN_UNTRUSTED=https://127.0.0.1:18445
export STANDIN_PLAIN=http://127.0.0.1:18080
export STANDIN_WRONG_HOST=https://127.0.0.1:18446
export STANDIN_EXPIRED=https://127.0.0.1:18447
export STANDIN_SILENT=https://127.0.0.1:18448
export STANDIN_CA=$tmp/trusted-ca.crt

"$@"
status=$?
exit $status
