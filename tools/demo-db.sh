#!/bin/bash
# Creates the demo database: the back-office tables of tests/fixtures/schema.sql and a small restaurant
# (tools/demo/demo-data.sql), through the embedded Firebird engine, so no server is needed. With --conf it
# also writes a Conf.ini pointing at that database, unless a Conf.ini is already there.
# Safe to run again: an existing demo database and an existing Conf.ini are kept.
set -euo pipefail

usage() {
  cat <<'EOF'
Usage: tools/demo-db.sh [--force] [--conf CONF_INI_OR_DIR] [DATABASE]

  DATABASE     demo database file to create (default: run/demo.fdb in the repository)
  --conf PATH  write PATH (or PATH/Conf.ini when PATH is a folder) beside the server executable,
               e.g. build/src/Conf.ini, when no Conf.ini exists there yet
  --force      rebuild the demo database even when the file exists
EOF
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# shellcheck source=tools/lib/firebird.sh
. "$repo/tools/lib/firebird.sh"

force=0
conf=""
db=""
while [ $# -gt 0 ]; do
  case $1 in
    --force) force=1 ;;
    --conf)
      [ $# -ge 2 ] || { usage >&2; exit 2; }
      conf=$2
      shift
      ;;
    -h | --help) usage; exit 0 ;;
    -*) usage >&2; exit 2 ;;
    *)
      [ -z "$db" ] || { usage >&2; exit 2; }
      db=$1
      ;;
  esac
  shift
done

db=${db:-$repo/run/demo.fdb}
mkdir -p "$(dirname "$db")"
db="$(cd "$(dirname "$db")" && pwd)/$(basename "$db")"

if [ -e "$db" ] && [ "$force" -eq 0 ]; then
  echo "Demo database kept: $db (use --force to rebuild it)"
else
  fb_check_engine
  # Built under a temporary name, so a failed run never leaves a half-made demo database behind.
  tmp="$db.building.$$"
  printing=$(mktemp --suffix=.sql)
  trap 'rm -f "$tmp" "$printing"' EXIT
  rm -f "$tmp"
  "$repo/tools/demo/demo-templates.sh" >"$printing"
  fb_create_database "$tmp" "$repo/tests/fixtures/schema.sql" "$repo/tools/demo/demo-data.sql" "$printing"
  mv -f "$tmp" "$db"
  rm -f "$printing"
  trap - EXIT
  echo "Demo database created: $db"
fi

if [ -n "$conf" ]; then
  case ${conf,,} in
    *.ini) conf_dir=$(dirname "$conf"); conf_name=$(basename "$conf") ;;
    *) conf_dir=$conf; conf_name=Conf.ini ;;
  esac
  mkdir -p "$conf_dir"
  # The server looks the file up without regard to letter case, so any spelling counts as existing.
  existing=$(find "$conf_dir" -maxdepth 1 -iname conf.ini -print -quit)
  if [ -n "$existing" ]; then
    echo "Settings kept: $existing"
  else
    # Windows INI form, as the other programs sharing Conf.ini write it: CRLF line ends.
    # HOST empty: the server opens the file through the embedded engine.
    # It holds the database password: readable by its owner only.
    (umask 077 && printf '%s\r\n' "[CONFIGURACAO]" "HOST=" "PORTA=" "BANCO=$db" "USUARIO=SYSDBA" \
      "SENHA=masterkey" "EMPRESA=1" "RELATORIO=3" "OBSERVACAO=4" >"$conf_dir/$conf_name")
    echo "Settings written: $conf_dir/$conf_name"
  fi
fi
