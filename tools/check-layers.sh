#!/bin/bash
# Checks that the folders of src/ depend on each other one way only (docs/layers.md draws the graph):
#   - only src/app includes src/app (start-up knows everything; nothing knows start-up);
#   - src/http never includes src/orders (the REST server is handed its events, it does not know them);
#   - no loop between folders, however long;
#   - no file of src/orders outside its table homes (src/orders/tabelas), nor the terminals' sales flow,
#     runs a statement of its own: their statements live in the table homes. The unit of work
#     (orders/Transacao.cpp) runs only its savepoints.
# A folder's edges are the `#include "<folder>/..."` lines of its files that name another folder of src.
#   tools/check-layers.sh [src-dir]   checks the tree (default: this repository's src), prints its graph
#   tools/check-layers.sh --self-test shows each rule refusing a small tree that breaks it
# Exit status 0 when every rule holds.
set -euo pipefail

# Prints "from to" once per folder edge of the tree under $1.
edges() {
  local src=$1 dir folder
  for dir in "$src"/*/; do
    folder=$(basename "$dir")
    grep -rhoE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[A-Za-z0-9_]+/' "$dir" --include='*.h' \
      --include='*.cpp' 2>/dev/null |
      sed -E 's/.*"([A-Za-z0-9_]+)\/$/\1/' | sort -u |
      while read -r to; do
        [ "$to" != "$folder" ] && [ -d "$src/$to" ] && echo "$folder $to"
      done
  done
  return 0
}

# Prints each include line of the tree that makes the edge $2 -> $3.
offenders() {
  grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$3/" "$1/$2" --include='*.h' --include='*.cpp' |
    sed "s#^$1/#src/#"
}

# Prints the files whose statements live in the table homes: every file of orders/ but the homes (its
# subfolders) and the unit of work, and the terminals' sales flow. The item queue's event runs none either,
# but hands its insert to the commit group's Run(...), which this check would take for a statement.
statement_free() {
  local src=$1 file
  for file in "$src"/orders/*.cpp "$src"/orders/*.h "$src"/terminal/FluxoVendas.cpp; do
    case "$(basename "$file")" in
      Transacao.cpp | EventosFila.cpp) continue ;;
    esac
    [ -f "$file" ] && echo "$file"
  done
  return 0
}

check() {
  local src=$1 graph from to failures=0 loop statements
  graph=$(edges "$src")
  while read -r from to; do
    [ -n "$from" ] || continue
    if [ "$to" = app ] && [ "$from" != app ]; then
      echo "FAIL: src/$from includes src/app (only start-up may):"
      offenders "$src" "$from" "$to"
      failures=$((failures + 1))
    fi
    if [ "$from" = http ] && [ "$to" = orders ]; then
      echo "FAIL: src/http includes src/orders (the server is handed its events):"
      offenders "$src" "$from" "$to"
      failures=$((failures + 1))
    fi
  done <<<"$graph"
  # tsort names the folders of a loop on its standard error and fails.
  if ! loop=$(tsort <<<"$graph" 2>&1 >/dev/null); then
    echo "FAIL: a loop between folders (the folders of each loop found):"
    echo "$loop" | sed -E 's/^tsort: //' | grep -v 'input contains a loop' | sed 's/^/  /'
    failures=$((failures + 1))
  fi
  statements=$(statement_free "$src" | xargs -r grep -nE '(\.|->)(Query|QueryOne|QueryValue|Execute|Run)\(' || true)
  if [ -n "$statements" ]; then
    echo "FAIL: a statement outside the table homes (src/orders/tabelas):"
    echo "${statements//$src\//src/}"
    failures=$((failures + 1))
  fi
  if [ "$failures" -eq 0 ]; then
    echo "ok: folders depend one way"
    awk '{deps[$1] = deps[$1] " " $2} END {for (f in deps) print "  " f " ->" deps[f]}' <<<"$graph" | sort
  fi
  return "$failures"
}

# Builds a tree of folders from "file|include" pairs under a new temporary folder and prints its path; an
# include written "!text" puts the line text itself in the file.
tree() {
  local root pair file include
  root=$(mktemp -d)
  for pair in "$@"; do
    file=${pair%%|*}
    include=${pair#*|}
    mkdir -p "$root/$(dirname "$file")"
    if [ "${include#!}" != "$include" ]; then
      echo "${include#!}" >>"$root/$file"
    else
      echo "#include \"$include\"" >>"$root/$file"
    fi
  done
  echo "$root"
}

self_test() {
  local failures=0 name expected pairs root got entry
  # name; exit status expected; the tree as file|include pairs
  local -a cases=(
    "one-way tree;0;app/Main.cpp|orders/TDM.h orders/TDM.h|http/Params.h http/Params.h|util/Text.h"
    "http includes orders;1;orders/TDM.h|http/Params.h http/Pipeline.cpp|orders/TDM.h"
    "orders includes app;1;app/Main.cpp|orders/TDM.h orders/Itens.cpp|app/Log.h"
    "printing includes app;1;printing/Ticket.cpp|app/Dados.h app/Dados.h|db/Connection.h"
    "loop of two;1;scales/Bal.cpp|terminal/Text.h terminal/Text.cpp|scales/Bal.h"
    "loop of three;1;core/A.cpp|db/B.h db/B.cpp|json/C.h json/C.cpp|core/A.h"
    "statement in an event handler;1;orders/EventosMesas.cpp|!con->Query(sql);"
    "statement in the sales flow;1;terminal/FluxoVendas.cpp|!con.QueryOne(sql);"
    "statement in a ticket routine;1;orders/TicketsSetor.cpp|!con->Query(sql);"
    "statement in the print thread;1;orders/FilaImpressao.cpp|!con->Run(sql);"
    "statement in the queue's drain;1;orders/DrenoFila.cpp|!(*conexao_)->Query(sql);"
    "statement in a queue row's turn;1;orders/FilaLinhas.cpp|!con.Run(sql);"
    "statement in an order routine;1;orders/Rateio.cpp|!con.QueryOne(sql);"
    "statement in the item insertion;1;orders/Itens.cpp|!con.Run(sql);"
    "value asked outside a home;1;orders/Pedidos.cpp|!con_.QueryValue(sql);"
    "savepoint in the unit of work;0;orders/Transacao.cpp|!con.Run(sql);"
    "statement in a table home;0;orders/tabelas/Mesas.cpp|!con_.Query(sql);"
  )
  for entry in "${cases[@]}"; do
    IFS=';' read -r name expected pairs <<<"$entry"
    # shellcheck disable=SC2086  # one word per pair
    root=$(tree $pairs)
    got=0
    check "$root" >/dev/null || got=1
    rm -rf "$root"
    if [ "$got" -eq "$expected" ]; then
      echo "ok: $name"
    else
      echo "FAIL: $name: exit $got, expected $expected"
      failures=$((failures + 1))
    fi
  done
  return "$failures"
}

if [ "${1:-}" = --self-test ]; then
  self_test
else
  check "${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/src}"
fi
