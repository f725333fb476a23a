#!/bin/bash
# Installs and (re)starts a Firebird 3 server on 127.0.0.1:3050 for the test run over TCP, with the
# SYSDBA password given in SC_TEST_FB_PASSWORD. Root, non-interactive, idempotent.
#
# The Debian package sets a random SYSDBA password at install and does not start under
# policy-rc.d, so the password is set here in the security database (embedded, as the server's
# user, while no server runs) and the server is started by hand as user firebird.
set -euo pipefail
: "${SC_TEST_FB_PASSWORD:?set SC_TEST_FB_PASSWORD}"
export DEBIAN_FRONTEND=noninteractive

PIDFILE=/run/sc-test-firebird.pid
CONF=/etc/firebird/3.0/firebird.conf
SECURITY_DB=/var/lib/firebird/3.0/system/security3.fdb
TEST_DIR=/tmp/sc-fbtest

if ! dpkg-query -W -f='${Status}' firebird3.0-server 2>/dev/null | grep -q "install ok installed"; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends firebird3.0-server firebird3.0-utils >/dev/null
  # Where services may start (no policy-rc.d), the package has just started its own server with
  # the random password: stop it through its own init script.
  if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
    systemctl stop firebird3.0 2>/dev/null || /etc/init.d/firebird3.0 stop || true
    sleep 1
  fi
fi

# Stop the server this script started before (never anyone else's).
if [ -f "$PIDFILE" ]; then
  start-stop-daemon --stop --quiet --oknodo --pidfile "$PIDFILE" --exec /usr/sbin/firebird --retry 15 || true
  rm -f "$PIDFILE"
fi
if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
  echo "port 3050 is taken by a server this script did not start; stop it first" >&2
  exit 1
fi

# Only the loopback interface.
if grep -qE '^[[:space:]]*RemoteBindAddress' "$CONF"; then
  sed -i -E 's/^[[:space:]]*RemoteBindAddress.*/RemoteBindAddress = 127.0.0.1/' "$CONF"
else
  echo 'RemoteBindAddress = 127.0.0.1' >>"$CONF"
fi

# The lock folder is shared with embedded users (tests run as root): the server's user must own it.
install -d -o firebird -g firebird -m 0770 /tmp/firebird
chown -R firebird:firebird /tmp/firebird

runuser -u firebird -- isql-fb -q -user SYSDBA "$SECURITY_DB" >/dev/null <<SQL
create or alter user SYSDBA password '${SC_TEST_FB_PASSWORD//\'/\'\'}' using plugin Srp;
commit;
SQL

start-stop-daemon --start --quiet --background --make-pidfile --pidfile "$PIDFILE" \
  --chuid firebird:firebird --exec /usr/sbin/firebird

for _ in $(seq 1 60); do
  if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then break; fi
  sleep 0.5
done
(exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null || { echo "the Firebird server did not start" >&2; exit 1; }

# Test databases live where the server's user can write.
install -d -m 1777 "$TEST_DIR"
echo "Firebird server on 127.0.0.1:3050 (pid $(cat "$PIDFILE"))"
