#!/bin/sh
# Installs every Debian package the project needs to build, run and test. Root, non-interactive, idempotent.
set -eu
export DEBIAN_FRONTEND=noninteractive

PACKAGES="
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev libqt6printsupport6 qt6-qpa-plugins
  libboost-dev
  firebird-dev libfbclient2 firebird3.0-server-core firebird3.0-utils
  libjpeg-dev
  curl jq poppler-utils fontconfig fonts-dejavu-core wrk
  cups printer-driver-cups-pdf libcups2-dev
  locales
"

missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  $SUDO apt-get install -y -qq --no-install-recommends $missing
fi

# The tests run a second time under the locale Brazilian servers use (decimal comma).
if ! locale -a 2>/dev/null | grep -qix 'pt_BR.utf8'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  if [ -f /etc/locale.gen ] && grep -q '^# *pt_BR.UTF-8 UTF-8' /etc/locale.gen; then
    $SUDO sed -i 's/^# *\(pt_BR.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'pt_BR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  fi
  $SUDO locale-gen >/dev/null
fi
