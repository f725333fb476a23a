#!/bin/bash
# The unit's hardening, as far as it can be rebuilt without systemd: a private mount namespace with the
# whole system read-only (ProtectSystem=strict) but the data folder, an empty private /tmp (PrivateTmp),
# no capabilities and no new privileges, an unprivileged user. There the installed server must open its
# demo database through the embedded Firebird engine, answer over HTTP, write only its data folder, and
# reach the CUPS scheduler through its socket. Skipped (77) where mount namespaces are not allowed.
set -euo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"
unshare -m --propagation private true 2>/dev/null || { echo "SKIP: no mount namespaces here"; exit 77; }
id nobody >/dev/null 2>&1 || { echo "SKIP: no user nobody"; exit 77; }

# Not under /tmp: the sandbox puts an empty /tmp over it.
tmp=$(mktemp -d -p /var/tmp)
chmod 755 "$tmp"
server=""
trap '[ -z "$server" ] || kill -KILL "$server" 2>/dev/null || true; rm -rf "$tmp"' EXIT
root=$tmp/root
DESTDIR=$root cmake --install "$build" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
unit=$root$prefix/lib/systemd/system/servidor-comanda.service
for option in 'ProtectSystem=strict' 'PrivateTmp=yes' 'NoNewPrivileges=yes' 'CapabilityBoundingSet='; do
  grep -qx "$option" "$unit" || fail "the unit no longer has $option: update this test with it"
done

state=$tmp/state
mkdir -p "$state"
"$root$prefix/share/servidor-comanda/demo/tools/demo-db.sh" --conf "$state" "$state/demo.fdb" >/dev/null
chown -R nobody "$state"
binary=$root$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")

log=$state/server.log
# Runs a command in the sandbox; replaces the calling (sub)shell.
sandbox() {
  exec unshare -m --propagation private bash -c '
    set -e
    state=$1; shift
    mount -o remount,bind,ro /
    for m in $(findmnt -rno TARGET | grep -v -e "^/$" -e "^/proc" -e "^/sys" -e "^/dev"); do
      mount -o remount,bind,ro "$m" 2>/dev/null || true
    done
    mount -t tmpfs -o mode=1777 tmpfs /tmp
    mount --bind "$state" "$state"
    mount -o remount,bind,rw "$state"
    cd "$state"
    exec setpriv --reuid=nobody --regid=nogroup --clear-groups --no-new-privs \
      --bounding-set=-all --inh-caps=-all "$@"' sandbox "$state" "$@"
}

(sandbox env LC_ALL=C lpstat -r) >"$tmp/lpstat" 2>&1 || true
grep -q 'scheduler is running' "$tmp/lpstat" || fail "CUPS is not reachable in the sandbox: $(cat "$tmp/lpstat")"

sandbox env QT_QPA_PLATFORM=offscreen "$binary" --data-dir "$state" --http-port 0 2>"$log" &
server=$!
wait_for_line "$log" 'Servidor HTTP pronto em' "$server" || fail "no ready line in the sandbox"
port=$(http_port "$log")
answer=$(curl -sS -u grembalito:grembalito "http://127.0.0.1:$port/ValidarLogin?usuario=joao&senha=1234")
[ "$answer" = '{"retorno":"OKK"}' ] || fail "ValidarLogin answered $answer in the sandbox"
kill -TERM "$server"
rc=0
wait_exit "$server" || rc=$?
server=""
[ "$rc" -eq 0 ] || fail "SIGTERM in the sandbox: exit $rc"
echo "served from a read-only system with a private /tmp, no capabilities, as nobody"
