#!/bin/bash
# Checks a ticket template, stores it in the database that a Conf.ini names, fetches the one stored
# there, or draws it with an order's data into a PDF: tools/sc-template with the database settings
# (BANCO, HOST, PORTA, USUARIO, SENHA, and EMPRESA for render) of that file.
# Builds the tool first when it is not there.
set -euo pipefail

usage() {
  cat <<'USAGE'
Usage: tools/template.sh [--conf CONF_INI] check FILE...
       tools/template.sh [--conf CONF_INI] load [--name NAME] [--description TEXT] [--folder CODE] CODE FILE
       tools/template.sh [--conf CONF_INI] get CODE
       tools/template.sh [--conf CONF_INI] render CODE --pedido ID [--item N] OUT.pdf

  --conf CONF_INI  settings file to take the database from (default: build/src/Conf.ini)
  check            reports the template's errors without printing; with --conf, also the fields and
                   tables its queries name that the database does not have
  load             checks FILE (fields and tables too) and stores it under the report code CODE
  get              writes the template stored under CODE to standard output
  render           draws the template stored under CODE with order ID (item N for the note and
                   sector tickets) as the printer gets it, one page as wide as the ticket, into OUT.pdf
USAGE
}

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
conf=$repo/build/src/Conf.ini
conf_named=0
if [ "${1:-}" = "--conf" ]; then
  conf_named=1
  [ $# -ge 2 ] || { usage >&2; exit 2; }
  conf=$2
  shift 2
fi
case ${1:-} in
  check | load | get | render) ;;
  -h | --help) usage; exit 0 ;;
  *) usage >&2; exit 2 ;;
esac

tool=$repo/build/tools/sc-template
if [ ! -x "$tool" ]; then
  cmake -S "$repo" -B "$repo/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$repo/build" --target sc-template
fi

if [ "$1" = check ] && [ "$conf_named" -eq 0 ]; then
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
company=$(key EMPRESA)
[ "$command" != render ] || args+=(--company "${company:-1}")
# The password goes through the environment, never on a command line others can read.
ISC_PASSWORD=$(key SENHA) exec "$tool" "$command" "${args[@]}" "$@"
