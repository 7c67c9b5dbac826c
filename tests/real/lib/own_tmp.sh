#!/bin/sh
# own_tmp.sh KEEP COMMAND...: runs COMMAND (in place of this shell: the same process) with a /tmp
# of its own, a mount namespace of its own in which the folder KEEP is still where it was. An X
# server takes the first display whose lock file and socket are free in /tmp: in its own /tmp it
# neither meets another server's nor leaves its own in the machine's. Its clients reach it
# through its abstract socket, which X clients try first and whose name the kernel keeps apart
# from every other X server's on the machine. Where the system refuses the namespace, COMMAND
# runs with the machine's /tmp, as the note says.
set -eu
keep=$1
shift
if ! unshare --map-root-user --mount true 2>/dev/null; then
  echo "note: no mount namespace of its own (unshare refused): $1 uses the machine's /tmp" >&2
  exec "$@"
fi
exec unshare --map-root-user --mount sh -ec '
  exec 3<"$0"
  mount -t tmpfs -o mode=1777 kelvo-tmp /tmp
  mkdir -m 1777 /tmp/.X11-unix
  mkdir -p "$0"
  mount --no-canonicalize --bind /proc/self/fd/3 "$0"
  exec "$@" 3<&-' "$keep" "$@"
