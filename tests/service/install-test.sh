#!/bin/bash
# From a build tree: install into a DESTDIR, make the demo database with the installed demo, run the
# installed server with the service unit's ExecStart line and environment (systemd itself does not run
# here), ask it over HTTP, read --version, then stop it with SIGTERM. A second server asked for the
# first one's port, without a display, must exit non-zero with a line naming that port.
set -euo pipefail
build=$(cd "$1" && pwd)
. "$(dirname "$0")/lib.sh"

tmp=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -KILL "$p" 2>/dev/null || true; done; rm -rf "$tmp"' EXIT
root=$tmp/root
DESTDIR=$root cmake --install "$build" >/dev/null

prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
unit=$root$prefix/lib/systemd/system/servidor-comanda.service
for f in "$unit" "$root$prefix/lib/sysusers.d/servidor-comanda.conf" \
  "$root$prefix/share/servidor-comanda/templates/fechamento.xml"; do
  [ -f "$f" ] || fail "not installed: ${f#"$root"}"
done
# systemd's own check of the unit, against the machine's standard targets.
if command -v systemd-analyze >/dev/null && [ -f /lib/systemd/system/multi-user.target ]; then
  cp -n /lib/systemd/system/*.target "$root$prefix/lib/systemd/system/" 2>/dev/null || true
  systemd-analyze --man=no verify --root="$root" "$unit" || fail "systemd-analyze verify refuses the unit"
fi
grep -qx 'Restart=on-failure' "$unit" || fail "the unit does not restart on failure"
grep -qx 'User=servidor-comanda' "$unit" || fail "the unit runs as no user of its own"

# The unit's command line and environment, as systemd would give them (StateDirectory= sets
# STATE_DIRECTORY; the unit's own Environment= lines follow).
state=$tmp/var/lib/servidor-comanda
mkdir -p "$state"
environment=(env -i "PATH=/usr/sbin:/usr/bin:/sbin:/bin" "STATE_DIRECTORY=$state")
# A sanitizer build keeps the options its run was given.
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
  [ -z "${!name:-}" ] || environment+=("$name=${!name}")
done
while IFS= read -r assignment; do environment+=("$assignment"); done < <(sed -n 's/^Environment=//p' "$unit")
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
exec_start=${exec_start//'${STATE_DIRECTORY}'/$state}
read -r -a command <<<"$exec_start"
command[0]=$root${command[0]}
[ -x "${command[0]}" ] || fail "ExecStart names ${command[0]#"$root"}, which is not installed"

"$root$prefix/share/servidor-comanda/demo/tools/demo-db.sh" --conf "$state" "$state/demo.fdb" >/dev/null

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ "$("${command[0]}" --version)" = "ServidorComandaKZ $version" ] || fail "--version: $("${command[0]}" --version)"

# Any free port: the machine's 8082 may be in use by another run.
log=$tmp/server.log
(cd / && exec "${environment[@]}" "${command[@]}" --http-port 0 2>"$log") &
server=$!
pids+=("$server")
wait_for_line "$log" 'Servidor HTTP pronto em' "$server" || fail "no ready line"
head -1 "$log" | grep -q "Servidor Comanda $version (pasta de dados: $state)" || fail "first log line: $(head -1 "$log")"
port=$(http_port "$log")
answer=$(curl -sS -u grembalito:grembalito "http://127.0.0.1:$port/ValidarLogin?usuario=joao&senha=1234")
[ "$answer" = '{"retorno":"OKK"}' ] || fail "ValidarLogin answered $answer"

# The same port again, headless: one clear line and a non-zero exit, not a live server serving nothing.
second_log=$tmp/second.log
mkdir -p "$tmp/second"
(cd / && exec "${environment[@]}" "${command[@]}" --data-dir "$tmp/second" --http-port "$port" 2>"$second_log") &
second=$!
pids+=("$second")
rc=0
wait_exit "$second" || rc=$?
[ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] || { log=$second_log; fail "a server without its port exited $rc"; }
grep -q "porta $port" "$second_log" || { log=$second_log; fail "no line names the port $port"; }

kill -TERM "$server"
rc=0
wait_exit "$server" || rc=$?
[ "$rc" -eq 0 ] || fail "SIGTERM: exit $rc"
grep -q 'encerrando o servidor' "$log" || fail "no stop line"
echo "installed, served on $port, stopped cleanly"
