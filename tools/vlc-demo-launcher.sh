#!/bin/sh
# The player of `./run demo`: TavelinClient starts this in place of VLC, with
# the stream URL and VLC's remote-control options, and passes them on, with
# one of its own after them: --no-qt-privacy-ask, so that VLC's first-run
# question about network access does not pop up over the client.
#
# VLC will not run as root. Run as root through sudo, this starts VLC as the
# user who called sudo, on that user's display; run as root otherwise, it
# says why nothing plays and exits, which the client takes as a player that
# ended.
if [ "$(id -u)" -ne 0 ]; then
  exec vlc "$@" --no-qt-privacy-ask
fi

user=${SUDO_USER:-}
if [ -n "$user" ] && [ "$user" != root ] && command -v runuser >/dev/null 2>&1; then
  uid=$(id -u "$user")
  # The display's authority file where the user can read it, else the
  # user's own; the user's runtime folder (sound, Wayland).
  if [ -n "${XAUTHORITY:-}" ] && ! runuser -u "$user" -- test -r "$XAUTHORITY"; then
    unset XAUTHORITY
  fi
  exec runuser -u "$user" -- env XDG_RUNTIME_DIR="/run/user/$uid" vlc "$@" --no-qt-privacy-ask
fi

cat >&2 <<'TEXT'

  TavelinClient demo: VLC refuses to run as root, so nothing plays.
  The lists, the picks and the server's stream start all work; only the player is missing.
  To watch, run the demo as an ordinary user, e.g.
      sudo -u SOMEUSER ./run demo        (SOMEUSER owning a copy of this folder), or
      sudo ./run demo                    from your own account: VLC then runs as you.

TEXT
exit 1
