#!/usr/bin/env bash
# Starts the Firebird 3 server when it is not running. Sourced by the test and run
# commands: it exports the server's SYSDBA credentials as ISC_USER / ISC_PASSWORD
# without printing them.
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
if ! (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
  if [ -d /run/systemd/system ]; then
    $SUDO systemctl start firebird3.0
  else
    $SUDO /etc/init.d/firebird3.0 start >/dev/null
  fi
  for _ in $(seq 1 50); do
    (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null && break
    sleep 0.2
  done
fi
if [ -z "${ISC_PASSWORD:-}" ] && [ -n "$SUDO" ] && ! command -v sudo >/dev/null; then
  echo "firebird-server.sh: without sudo the server's login is not read; give it as ISC_USER / ISC_PASSWORD" >&2
elif [ -z "${ISC_PASSWORD:-}" ] && $SUDO test -r /etc/firebird/3.0/SYSDBA.password; then
  _fb_pw=$($SUDO sh -c '. /etc/firebird/3.0/SYSDBA.password; printf %s "$ISC_PASSWORD"')
  export ISC_USER=SYSDBA
  export ISC_PASSWORD="$_fb_pw"
  unset _fb_pw
fi
