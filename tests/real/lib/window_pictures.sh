# Sourced by the real-component scripts that watch the program's window ($win) under Xvfb: its
# pictures, and waits for it to settle or change. Needs $work and the script's `fail`; call
# still_window_settings before the program starts.

# still_window_settings: no blinking caret and no animations in GTK (and so in its web views),
# so that the pictures of a settled window are equal.
still_window_settings() {
  mkdir -p "$XDG_CONFIG_HOME/gtk-3.0"
  printf '[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n' >"$XDG_CONFIG_HOME/gtk-3.0/settings.ini"
}

# snap FILE: the window as pixels (PPM: no time stamps, so equal pictures are equal files).
snap() { import -window "$win" ppm:"$1"; }

# settled WHAT: returns once the window's picture has stopped changing (four equal pictures
# 0.2 s apart) and shows more than a blank page; the picture in $work/a.ppm.
settled() {
  snap "$work/a.ppm"; same=0; i=0
  while [ "$same" -lt 3 ] || [ "$(identify -format %k "$work/a.ppm")" -le 16 ]; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "timed out waiting for the window to settle ($1)"
    sleep 0.2
    snap "$work/b.ppm"
    if cmp -s "$work/a.ppm" "$work/b.ppm"; then same=$((same + 1)); else same=0; fi
    mv "$work/b.ppm" "$work/a.ppm"
  done
}

# differs FILE: the window's picture differs from FILE.
differs() { snap "$work/c.ppm" && ! cmp -s "$work/c.ppm" "$1"; }

# redrawn FILE WHAT: returns once the window's picture differs from FILE and has settled.
redrawn() {
  wait_until "the window to change ($2)" differs "$1"
  settled "$2"
}

# still WHAT: returns once two pictures taken one after the other are equal, for a window that a
# clock redraws (an approval's countdown, each second), which never settles on a busy machine;
# the picture in $work/a.ppm.
still() {
  snap "$work/a.ppm"; i=0
  until snap "$work/b.ppm" && cmp -s "$work/a.ppm" "$work/b.ppm"; do
    i=$((i + 1))
    [ "$i" -le 300 ] || fail "timed out waiting for the window to hold still ($1)"
    mv "$work/b.ppm" "$work/a.ppm"
  done
}

# shown FILE WHAT: returns once the window's picture differs from FILE and holds still.
shown() {
  wait_until "the window to change ($2)" differs "$1"
  still "$2"
}
