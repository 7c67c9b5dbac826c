# Sourced by real-component scripts that need the desktop portal: the real front end
# (xdg-desktop-portal) on the session bus with our stand-in desktop back end for global
# shortcuts (kelvo_portal_standin) as the only back end.

# start_shortcuts_portal BUILD: the stand-in (printing to $work/standin.out) and the front end
# (to $work/portal.out, its pid in $portal_frontend), their pids added to $pids; returns once the
# front end offers global shortcuts.
start_shortcuts_portal() {
  mkdir -p "$work/portals"
  cat >"$work/portals/kelvotest.portal" <<EOF
[portal]
DBusName=org.freedesktop.impl.portal.desktop.kelvotest
Interfaces=org.freedesktop.impl.portal.GlobalShortcuts;
UseIn=kelvotest
EOF
  "$1/tests/real/kelvo_portal_standin" >"$work/standin.out" 2>&1 &
  pids="${pids:-} $!"
  wait_until "the stand-in portal back end" grep -qx ready "$work/standin.out"
  start_portal_frontend
}

# start_portal_frontend: the front end alone (again), as start_shortcuts_portal starts it, its log
# appended to $work/portal.out.
start_portal_frontend() {
  XDG_DESKTOP_PORTAL_DIR="$work/portals" XDG_CURRENT_DESKTOP=kelvotest \
    /usr/libexec/xdg-desktop-portal --verbose --replace >>"$work/portal.out" 2>&1 &
  portal_frontend=$!
  pids="$pids $portal_frontend"
  wait_until "the portal's global shortcuts" gdbus call --session --dest org.freedesktop.portal.Desktop \
    --object-path /org/freedesktop/portal/desktop --method org.freedesktop.DBus.Properties.Get \
    org.freedesktop.portal.GlobalShortcuts version
}

# portal_signal Activate|Deactivate ID: the desktop signals shortcut ID in each of its sessions.
# portal_signal DeclineNext|HoldNext|EndSession: the user declines the next binding; the desktop
# never answers the next binding; the desktop ends the newest open session.
portal_signal() {
  control=$1; shift
  gdbus call --session --dest org.freedesktop.impl.portal.desktop.kelvotest \
    --object-path /org/freedesktop/portal/desktop --method "org.kelvo.test.PortalControl.$control" "$@" >/dev/null
}
