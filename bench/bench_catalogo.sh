#!/usr/bin/env bash
# ListarProduto page 1 and page 0 under wrk: the product's REST server beside the same handler on a
# minimal cpp-httplib server. Figures only.
#   bench/bench_catalogo.sh BUILD_DIR [PRODUCTS=5000] [PICTURE_BYTES=10240] [SECONDS=10]
set -euo pipefail

build=${1:?build directory}
products=${2:-5000}
picture=${3:-10240}
seconds=${4:-10}
rest_port=18182
raw_port=18183
auth="Authorization: Basic $(printf 'grembalito:grembalito' | base64)"

log=$(mktemp)
"$build/bench/bench_catalogo" "$rest_port" "$raw_port" "$products" "$picture" >"$log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; rm -f "$log"' EXIT
until grep -q '^ready' "$log"; do
    kill -0 "$server" 2>/dev/null || { cat "$log"; exit 1; }
    sleep 0.5
done
cat "$log"

run() {  # name port page connections
    local url="http://127.0.0.1:$2/ListarProduto?id_categoria=0&termo_busca=&pagina=$3"
    local size
    size=$(curl -s -H "$auth" "$url" | wc -c)
    local out
    out=$(wrk -t "$(( $4 < 4 ? $4 : 4 ))" -c "$4" -d "${seconds}s" --latency -H "$auth" "$url")
    local rps p99
    rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
    p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
    printf '%-5s pagina=%s c=%-2s  %10s req/s  p99 %-9s reply %s bytes\n' "$1" "$3" "$4" "$rps" "$p99" "$size"
}

for page in 1 0; do
    for c in 1 8; do
        run rest "$rest_port" "$page" "$c"
        run raw "$raw_port" "$page" "$c"
    done
done
