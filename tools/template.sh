#!/bin/bash
# Checks a ticket template, stores it in the database that a Conf.ini names, or fetches the one stored
# there: tools/sc-template with the database settings (BANCO, HOST, PORTA, USUARIO, SENHA) of that file.
# Builds the tool first when it is not there.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: tools/template.sh [--conf CONF_INI] check FILE...
       tools/template.sh [--conf CONF_INI] load [--name NAME] [--description TEXT] [--folder CODE] CODE FILE
       tools/template.sh [--conf CONF_INI] get CODE

  --conf CONF_INI  settings file to take the database from (default: build/src/Conf.ini)
  check            reports the template's errors without printing; needs no database
  load             checks FILE and stores it under the report code CODE in RELATORIOARQUIVO
  get              writes the template stored under CODE to standard output
USAGE
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
conf=$repo/build/src/Conf.ini
if [ "${1:-}" = "--conf" ]; then
  [ $# -ge 2 ] || { usage >&2; exit 2; }
  conf=$2
  shift 2
fi
case ${1:-} in
  check | load | get) ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

tool=$repo/build/tools/sc-template
if [ ! -x "$tool" ]; then
  cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$repo/build" --target sc-template
fi

if [ "$1" = check ]; then
  exec "$tool" "$@"
fi

[ -r "$conf" ] || { echo "error: settings file $conf not found (see --conf)" >&2; exit 2; }
# A key of [CONFIGURACAO], as the other programs sharing the file write it (CRLF line ends, any case).
key() {
  awk -v want="$1" '
    { sub(/\r$/, "") }
    /^\[/ { section = toupper($0); next }
    section == "[CONFIGURACAO]" {
      i = index($0, "=")
      if (i > 0 && toupper(substr($0, 1, i - 1)) == toupper(want)) { print substr($0, i + 1); exit }
    }' "$conf"
}

command=$1
shift
args=(--database "$(key BANCO)")
user=$(key USUARIO)
host=$(key HOST)
port=$(key PORTA)
[ -z "$user" ] || args+=(--user "$user")
[ -z "$host" ] || args+=(--host "$host")
[ -z "$port" ] || args+=(--port "$port")
# The password goes through the environment, never on a command line others can read.
ISC_PASSWORD=$(key SENHA) exec "$tool" "$command" "${args[@]}" "$@"
