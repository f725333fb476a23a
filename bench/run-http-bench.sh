#!/bin/bash
# Drives the REST server with wrk and prints requests/s, p50 and p99 per server and connection count.
#   bench/run-http-bench.sh [BUILD_DIR] [BEFORE_BUILD_DIR]
#       (DURATION=10 CONNECTIONS="1 8 64 256" IDLE=1000 ONLY="product search" REPEAT=1 to change the run)
# With BEFORE_BUILD_DIR (a build of an earlier commit's bench targets, e.g. the previous HTTP transport),
# every server runs from both builds, one right after the other, lines marked "before" and "after";
# REPEAT=3 runs each pair three times, interleaved (the second pair after first), and ends with the
# medians and after/before ratios.
# Each line also gives the server's CPU time per request (user + system, from /proc), and the CPUs that
# the rest of the machine kept busy meanwhile (all busy time less the server's and wrk's): at low
# connection counts a loaded machine changes the figures (its CPUs never sleep, so waking a thread is cheap).
# Servers, one after the other (the embedded engine opens a database file in one process at a time):
#   transport   the bare HTTP transport answering a fixed text
#   raw-sql     the transport + raw Firebird API, ListarComanda's statement on warm attachments
#   light       the product's pipeline with a database-free event
#   product     the product's ListarComanda on the benchmark restaurant (200 tables, 150 orders, 3,000 items)
#   search      the product's ListarComandaBusca for "12" (tables 112, 120-129, 212...)
#   enqueue     the product's AdicionarProdutoComanda: one item queued for table 101 a request
#   raw-p1, product-p1, raw-p0, product-p0
#               ListarProduto's page 1 and page 0 (every row) of the 5,000 products with their pictures, on the
#               raw API and on the product; page 0 (about 70 MB a reply) at 1 and 8 connections only
#   idle        IDLE keep-alive connections held open on the light server: its threads and resident memory
set -euo pipefail
BUILD=${1:-build}
BEFORE=${2:-}
DURATION=${DURATION:-10}
CONNECTIONS=${CONNECTIONS:-"1 8 64 256"}
IDLE=${IDLE:-1000}
REPEAT=${REPEAT:-1}
# Below the ephemeral range, so no client socket of the machine can be holding it.
PORT=${PORT:-18182}
AUTH="Authorization: Basic Z3JlbWJhbGl0bzpncmVtYmFsaXRv"
command -v wrk >/dev/null || { echo "wrk is needed (apt-get install wrk)"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The restaurant and the server's own item queue, made by the program's start-up code. Every server
# starts on a fresh copy, so the queue's rows of one run do not weigh on the next.
"$BUILD/bench/bench_rest_server" make-db "$work/base.fdb"

# Counts the replies other than {"retorno":"OK"} over all of wrk's threads.
cat >"$work/only-ok.lua" <<'LUA'
local threads = {}
function setup(thread) table.insert(threads, thread) end
function init() bad = 0; first = "" end
function response(status, headers, body)
    if body ~= '{"retorno":"OK"}' then
        if bad == 0 then first = status .. " " .. body end
        bad = bad + 1
    end
end
function done()
    local total, first = 0, ""
    for _, t in ipairs(threads) do
        total = total + t:get("bad")
        if first == "" then first = t:get("first") end
    end
    io.write("replies not OK: " .. total .. "\n")
    if total > 0 then io.write("first reply not OK: " .. first .. "\n") end
end
LUA

start() {  # server-command...: starts it and waits until it listens
    if ss -ltn | grep -q ":$PORT "; then echo "port $PORT is taken"; exit 1; fi
    cp "$work/base.fdb" "$work/bench.fdb"
    "$@" >"$work/server.log" 2>&1 &
    pid=$!
    for _ in $(seq 300); do grep -q listening "$work/server.log" 2>/dev/null && break; sleep 0.1; done
    grep -q listening "$work/server.log" || { echo "the server did not start:"; cat "$work/server.log"; exit 1; }
}

machine_busy() {  # clock ticks of every CPU not idle since boot
    awk '/^cpu /{print $2 + $3 + $4 + $7 + $8 + $9}' /proc/stat
}

children_ticks() {  # this script's waited-for children (wrk): user + system clock ticks
    awk '{print $16 + $17}' "/proc/$$/stat"
}

want() {  # name: whether ONLY (when set) names it
    [ -z "${ONLY:-}" ] || [[ " $ONLY " == *" $1 "* ]]
}

stop() {  # a server that does not leave within 10 s (a thread per open connection to end) is killed
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -9 "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    for _ in $(seq 50); do ss -ltn | grep -q ":$PORT " || break; sleep 0.1; done
}

run_one() {  # label path binary args...
    local label=$1 path=$2
    shift 2
    start "$@"
    local reply
    reply=$(curl -s -H "$AUTH" "http://127.0.0.1:$PORT$path")
    echo "$label: reply of ${#reply} bytes"
    if [[ "$path" == /AdicionarProdutoComanda* && "$reply" != '{"retorno":"OK"}' ]]; then
        echo "$label: the item was not queued: $reply"
        stop
        exit 1
    fi
    # Every reply of the enqueue event is read: an error comes back with HTTP 200 too.
    local check=()
    [[ "$path" == /AdicionarProdutoComanda* ]] && check=(-s "$work/only-ok.lua")
    for c in ${RUN_CONNECTIONS:-$CONNECTIONS}; do
        local t=$((c < 4 ? c : 4))
        local ticks0 ticks1 busy0 busy1 mine0 mine1 t0 t1
        ticks0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
        busy0=$(machine_busy)
        mine0=$(children_ticks)
        t0=$(date +%s%N)
        wrk -t"$t" -c"$c" -d"${DURATION}s" --timeout 30s --latency "${check[@]}" -H "$AUTH" \
            "http://127.0.0.1:$PORT$path" >"$work/wrk.txt"
        ticks1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
        busy1=$(machine_busy)
        mine1=$(children_ticks)
        t1=$(date +%s%N)
        if [ ${#check[@]} -gt 0 ] && ! grep -q "^replies not OK: 0$" "$work/wrk.txt"; then
            echo "$label: $c connections: $(grep '^replies not OK' "$work/wrk.txt" || echo 'the check did not run')"
            echo "  first: $(grep '^first reply not OK' "$work/wrk.txt")"
            stop
            exit 1
        fi
        awk -v name="$label" -v c="$c" -v ticks=$((ticks1 - ticks0)) -v hz="$(getconf CLK_TCK)" \
            -v others=$((busy1 - busy0 - (ticks1 - ticks0) - (mine1 - mine0))) -v ns=$((t1 - t0)) '
            /requests in/ { requests = $1 }
            /Requests\/sec/ { rps = $2 }
            /^ +50%/ { p50 = $2 }
            /^ +99%/ { p99 = $2 }
            /Socket errors/ { errors = $0 }
            /Non-2xx/ { non2xx = $NF }
            END { printf "%-17s %5d conn  %10.0f req/s  p50 %-9s p99 %-9s cpu %.3f ms/req  others %.1f cpus %s %s\n",
                  name, c, rps, p50, p99, requests ? ticks * 1000 / hz / requests : 0, others / hz / (ns / 1e9),
                  (non2xx ? "non-2xx " non2xx : ""), errors }' "$work/wrk.txt" | tee -a "$work/results"
    done
    stop
}

run() {  # name path program args... (program: a bench binary's name, taken from each build)
    local name=$1 path=$2 program=$3
    shift 3
    want "$name" || return 0
    for i in $(seq "$REPEAT"); do
        # Every other pair runs the after build first: what the second place in a pair gains or loses
        # (the machine's state left by the first server) falls on both builds alike.
        if [ -n "$BEFORE" ] && ((i % 2)); then
            run_one "$name before" "$path" "$BEFORE/bench/$program" "$@"
            run_one "$name after" "$path" "$BUILD/bench/$program" "$@"
        elif [ -n "$BEFORE" ]; then
            run_one "$name after" "$path" "$BUILD/bench/$program" "$@"
            run_one "$name before" "$path" "$BEFORE/bench/$program" "$@"
        else
            run_one "$name" "$path" "$BUILD/bench/$program" "$@"
        fi
    done
}

idle_one() {  # label build
    start "$2/bench/bench_rest_server" "$PORT" light
    printf "%-17s " "$1"
    "$BUILD/bench/bench_server_idle" "$PORT" "$IDLE" "$pid"
    stop
}

run transport /Ping bench_minimal_server "$PORT" fixed
run raw-sql /ListarComanda bench_minimal_server "$PORT" sql "$work/bench.fdb"
run light /Ping bench_rest_server "$PORT" light
run product /ListarComanda bench_rest_server "$PORT" db "$work/bench.fdb"
run search "/ListarComandaBusca?comanda=12" bench_rest_server "$PORT" db "$work/bench.fdb"
run enqueue "/AdicionarProdutoComanda?id_comanda=101&id_produto=1&qtd=1&vl_total=10&usuario=1&mesa=101" \
    bench_rest_server "$PORT" db "$work/bench.fdb"
P1="/ListarProduto?id_categoria=0&termo_busca=&pagina=1"
P0="/ListarProduto?id_categoria=0&termo_busca=&pagina=0"
run raw-p1 "$P1" bench_minimal_server "$PORT" sql "$work/bench.fdb" produtos1
run product-p1 "$P1" bench_rest_server "$PORT" db "$work/bench.fdb"
RUN_CONNECTIONS=${P0_CONNECTIONS:-"1 8"} run raw-p0 "$P0" bench_minimal_server "$PORT" sql "$work/bench.fdb" produtos0
RUN_CONNECTIONS=${P0_CONNECTIONS:-"1 8"} run product-p0 "$P0" bench_rest_server "$PORT" db "$work/bench.fdb"
if ! want idle; then
    :
elif [ -n "$BEFORE" ]; then
    idle_one "idle before" "$BEFORE"
    idle_one "idle after" "$BUILD"
else
    idle_one idle "$BUILD"
fi

if [ "$REPEAT" -gt 1 ] && [ -s "$work/results" ]; then
    echo
    echo "medians of $REPEAT runs (load average at the end: $(cut -d' ' -f1-3 /proc/loadavg))"
    # Lines are "name [before|after] conn ... req/s ... cpu X ms/req": keyed by name, build and connections.
    awk '
        { n = split($0, w, " "); key = ""; for (i = 1; i <= n; i++) if (w[i] == "conn") break;
          for (j = 1; j < i - 1; j++) key = key (j > 1 ? " " : "") w[j];
          c = w[i - 1]; rps = w[i + 1]
          for (k = i; k <= n; k++) { if (w[k] == "cpu") cpu = w[k + 1]; if (w[k] == "others") busy = w[k + 1] }
          id = key SUBSEP c; if (!(id in count)) order[++ids] = id
          count[id]++; r[id, count[id]] = rps; u[id, count[id]] = cpu; o[id, count[id]] = busy }
        function median(a, id, m,   v, i, j, t) {
            for (i = 1; i <= m; i++) v[i] = a[id, i] + 0
            for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2 }
        END {
            for (x = 1; x <= ids; x++) {
                id = order[x]; split(id, p, SUBSEP)
                med[id] = median(r, id, count[id])
                printf "%-17s %5d conn  %10.0f req/s  cpu %.3f ms/req  others %.1f cpus", p[1], p[2], med[id],
                       median(u, id, count[id]), median(o, id, count[id])
                if (p[1] ~ / after$/) {
                    b = p[1]; sub(/ after$/, " before", b)
                    if ((b SUBSEP p[2]) in med && med[b SUBSEP p[2]] > 0)
                        printf "  %.2fx", med[id] / med[b SUBSEP p[2]]
                }
                printf "\n"
            } }' "$work/results"
fi
