#!/bin/bash
# Runs every example of docs/api.md, in the document's order, against the demo server (a fresh demo
# database, the built server on a free port) and compares each answer's kind with the one the document
# shows on the line after it:
#   # 200 {"retorno":"OK"}      that JSON; a string ending in * matches any text that starts with the rest
#   # 200 rows [KEY...]         a non-empty array of objects, the first holding every KEY
#   # 200 []                    an empty array
#   # 500 Text                  that status and that body, which is not JSON
#   # 200 Start...              that status and a body that starts so
# With --show, prints each example's answer instead of comparing.
set -euo pipefail
repo=$1 server_bin=$2
show=${3:-}
. "$(dirname "$0")/lib.sh"

tmp=$(mktemp -d)
server=""
trap '[ -z "$server" ] || kill -KILL "$server" 2>/dev/null || true; rm -rf "$tmp"' EXIT
"$repo/tools/demo-db.sh" "$tmp/demo.fdb" >/dev/null
# The document's demo: no ticket templates set, so no example depends on the machine's printers.
printf '%s\r\n' "[CONFIGURACAO]" "BANCO=$tmp/demo.fdb" "USUARIO=SYSDBA" "SENHA=masterkey" "EMPRESA=1" >"$tmp/Conf.ini"
log=$tmp/server.log
QT_QPA_PLATFORM=offscreen "$server_bin" --data-dir "$tmp" --http-port 0 2>"$log" &
server=$!
wait_for_line "$log" 'Servidor HTTP pronto em' "$server" || fail "the demo server did not start"
S=http://127.0.0.1:$(http_port "$log")
A=grembalito:grembalito

# A JSON text in a comparable form: "rows" for a non-empty array, with the expected keys checked apart.
matches() {  # expected actual-body
  local expected=$1 body=$2
  case $expected in
    *...)
      [[ $body == "${expected%...}"* ]] || return 1
      ;;
    rows*)
      jq -e 'type == "array" and length > 0 and (.[0] | type) == "object"' <<<"$body" >/dev/null 2>&1 || return 1
      local key
      for key in ${expected#rows}; do jq -e --arg k "$key" '.[0] | has($k)' <<<"$body" >/dev/null || return 1; done
      ;;
    '{'* | '['*)
      jq -e -n --argjson want "$expected" --argjson got "$body" '
        def same($w; $g):
          if ($w | type) == "object" then ($g | type) == "object" and ($w | keys) == ($g | keys)
            and all($w | keys[]; . as $k | same($w[$k]; $g[$k]))
          elif ($w | type) == "array" then ($g | type) == "array" and ($w | length) == ($g | length)
            and all(range($w | length); . as $i | same($w[$i]; $g[$i]))
          elif ($w | type) == "string" and ($w | endswith("*")) then
            ($g | type) == "string" and ($g | startswith($w | rtrimstr("*")))
          else $w == $g end;
        same($want; $got)' >/dev/null 2>&1 || return 1
      ;;
    *)
      jq -e . <<<"$body" >/dev/null 2>&1 && return 1
      [ "$body" = "$expected" ] || return 1
      ;;
  esac
}

# Read-only events may be asked again while the item queue writes what an example before them queued.
read_only() { [[ $1 =~ /(List|Painel|Detalhe|Existe|Status|Busca|Comanda|Saida|Limite) ]]; }

run() {  # command expectation line
  local command=$1 expectation=$2 line=$3
  local want_status=${expectation%% *} want_body=${expectation#* }
  local status body i
  for i in $(seq 50); do
    status=$(eval "$command -sS -o '$tmp/body' -w '%{http_code}'") || fail "api.md:$line: curl failed"
    body=$(cat "$tmp/body")
    if [ -n "$show" ]; then printf 'api.md:%s: %s %s\n' "$line" "$status" "$body"; return; fi
    [ "$status" = "$want_status" ] && matches "$want_body" "$body" && return 0
    read_only "$command" || break
    sleep 0.2
  done
  fail "api.md:$line: $command
  the document shows: $expectation
  the server answered: $status $body"
}

n=0 in_block=0 command="" start=0 lineno=0
pending=""
while IFS= read -r text || [ -n "$text" ]; do
  lineno=$((lineno + 1))
  if [ "$in_block" -eq 0 ]; then
    [ "$text" = '```sh' ] && in_block=1
    continue
  fi
  if [ "$text" = '```' ]; then
    [ -z "$pending" ] || fail "api.md:$start: an example without the answer it expects"
    in_block=0
    continue
  fi
  if [ -n "$command" ]; then  # a continued line
    command+=" ${text%\\}"
    [[ $text == *\\ ]] || { pending=$command; command=""; }
    continue
  fi
  if [[ $text == curl* ]]; then
    [ -z "$pending" ] || fail "api.md:$start: an example without the answer it expects"
    start=$lineno
    if [[ $text == *\\ ]]; then command=${text%\\}; else pending=$text; fi
  elif [[ $text == '# '* ]] && [ -n "$pending" ]; then
    run "$pending" "${text#\# }" "$start"
    pending=""
    n=$((n + 1))
  fi
done <"$repo/docs/api.md"
[ "$n" -gt 30 ] || fail "only $n examples found"
kill -TERM "$server"
wait_exit "$server" || fail "the demo server did not stop cleanly"
server=""
echo "$n examples answered as the document shows"
