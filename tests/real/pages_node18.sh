#!/bin/sh
# A fresh checkout on a system whose Node.js and npm are Debian 12's own (18 and 9) installs what
# the pages need, builds them and passes their unit tests: scripts/setup and the pages' scripts
# run in a copy of the sources with Debian's nodejs and npm first on PATH. When the system's
# Node.js is another, `apt-get download` fetches Debian's nodejs and npm with the packages they
# need that the system lacks (kept in the build folder, unpacked there once); they load modules
# from /usr/share/nodejs, which a private mount namespace overlays (root only). Also checks that
# the lockfiles download from the npm registry alone. $1: the build folder.
set -eu
src="$(cd "$(dirname "$0")/../.." && pwd)"
work="$1/pages-node18"
fail() { echo "pages_node18: $*" >&2; exit 1; }

for lock in "$src/ui/package-lock.json" "$src/ui/toolchain/package-lock.json"; do
  elsewhere=$(grep '"resolved"' "$lock" | grep -v '"resolved": "https://registry\.npmjs\.org/' || true)
  [ -z "$elsewhere" ] || fail "$lock downloads from outside the npm registry: $elsewhere"
done

case "$(node -v 2>/dev/null || true)" in
  v18.*)
    in_node18() { "$@"; }
    ;;
  *)
    if [ "$(id -u)" -ne 0 ]; then
      echo "pages_node18: skipped: the system's Node.js is not 18 and unpacking Debian's needs root"
      exit 77
    fi
    debian_18() { apt-cache madison nodejs | awk -F'|' '$2 ~ /^ *18\./ { gsub(/ /, "", $2); print $2; exit }'; }
    version=$(debian_18)
    [ -n "$version" ] || fail "apt's package lists know no nodejs 18 (not Debian 12, or no package lists yet: scripts/setup fetches them when it installs)"
    debs="$work/debs/$version"
    if [ ! -f "$debs/complete" ]; then
      rm -rf "$debs"
      mkdir -p "$debs"
      lacking=$(apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts \
          --no-breaks --no-replaces --no-enhances npm libnode108 | grep '^[a-z]' | sort -u |
        while read -r p; do
          [ "$p" = nodejs ] || [ "$p" = libnode108 ] ||
            dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
            echo "$p"
        done)
      # $lacking: one package a word.
      (cd "$debs" && apt-get download -q -o APT::Sandbox::User=root "nodejs=$version" \
        "libnode108=$version" $lacking >/dev/null) ||
        fail "apt-get download of Debian's nodejs $version and npm failed"
      touch "$debs/complete"
    fi
    node18="$work/debian-node18"
    if [ ! -f "$node18/complete" ] || [ "$debs/complete" -nt "$node18/complete" ]; then
      rm -rf "$node18"
      for deb in "$debs"/*.deb; do dpkg-deb -x "$deb" "$node18"; done
      touch "$node18/complete"
    fi
    libdir=$(dirname "$(find "$node18/usr/lib" -name 'libnode.so.108' | head -n 1)")
    in_node18() {
      unshare -m sh -c 'mount -t overlay overlay -o "lowerdir=$0/usr/share:/usr/share" /usr/share &&
                        exec "$@"' "$node18" \
        env LD_LIBRARY_PATH="$libdir" PATH="$node18/usr/bin:$PATH" "$@"
    }
    ;;
esac

# The copy: what a checkout has, nothing installed or built.
copy="$work/src"
rm -rf "$copy"
mkdir -p "$copy"
(cd "$src" && tar -cf - --exclude=ui/node_modules --exclude=ui/toolchain/node_modules \
  --exclude=ui/dist scripts deps ui src/context/csp.txt tests/real/pages_unit.sh) | tar -C "$copy" -xf -

# The npm cache the system's own setup filled serves the packages it has.
npm_config_prefer_offline=true
export npm_config_prefer_offline
in_node18 sh -c '
  set -eu
  node -v | grep -q "^v18\." || { echo "pages_node18: node on PATH is $(node -v), not 18" >&2; exit 1; }
  echo "Node.js $(node -v), npm $(npm -v)"
  cd "$0"
  scripts/setup
  sh tests/real/pages_unit.sh
  scripts/pages-npm run build --silent
  test -f ui/dist/index.html' "$copy" || fail "the pages did not install, build and pass their tests"
rm -rf "$copy"
