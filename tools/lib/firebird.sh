# shellcheck shell=bash
# Shared by the tools that build Firebird database files through the embedded engine (no server):
# source it from bash.

ISQL=${ISQL:-isql-fb}

# Dies unless isql-fb is there and the engine's lock folder can be used by this user.
fb_check_engine() {
  if ! command -v "$ISQL" >/dev/null 2>&1; then
    echo "error: $ISQL not found (Debian package firebird3.0-utils; run tools/install-deps.sh)" >&2
    exit 1
  fi
  local lock=${FIREBIRD_LOCK:-/tmp/firebird}
  if [ -d "$lock" ] && [ ! -w "$lock" ]; then
    echo "error: the embedded Firebird engine needs write access to $lock" >&2
    echo "       run as root, or add this user to the group firebird" >&2
    exit 1
  fi
}

# Text as a quoted SQL string literal.
fb_quote() {
  local s=${1//\'/\'\'}
  printf "'%s'" "$s"
}

# fb_create_database DB_FILE SQL_FILE...
# Creates DB_FILE (WIN1252, like the back offices it stands for) and runs each SQL file in it over a
# UTF8 connection, committing after each. Stops at the first failing statement and leaves a partly
# built file behind: callers build at a temporary name and move it into place.
fb_create_database() {
  local db=$1
  shift
  local script
  script=$(mktemp)
  {
    echo "SET SQL DIALECT 3;"
    echo "SET NAMES UTF8;"
    echo "CREATE DATABASE $(fb_quote "$db") USER 'SYSDBA' DEFAULT CHARACTER SET WIN1252;"
    local f
    for f in "$@"; do
      # isql takes one INPUT per line, and reads a relative name from its own script's folder.
      echo "INPUT $(fb_quote "$(realpath "$f")");"
      echo "COMMIT;"
    done
  } >"$script"
  local rc=0
  "$ISQL" -q -b -ch UTF8 -i "$script" || rc=$?
  rm -f "$script"
  return $rc
}

# fb_query DB_FILE: runs the SQL read from standard input without column headings, prints the rows.
fb_query() {
  { echo "SET HEADING OFF;"; cat; } | "$ISQL" -q -b -ch UTF8 "$1"
}
