#!/bin/sh
# The built pages in Debian's Chromium with a fake shell bridge (Playwright). Builds the
# pages first when a source is newer than the build. $1: the build folder (unused); $2: one
# e2e file to run (ui/e2e/NAME.e2e.mjs; CTest runs each file as an entry of its own), or
# --build-only; without it, every e2e file (`npm run e2e`).
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
npm="$root/scripts/pages-npm"
cd "$root/ui"
[ -d node_modules ] || {
  echo "pages_e2e: ui/node_modules is missing; scripts/setup installs the pages' npm packages" >&2
  exit 1
}
if [ ! -f dist/index.html ] || [ -n "$(find index.html src package-lock.json vite.config.ts -newer dist/index.html 2>/dev/null | head -n 1)" ]; then
  "$npm" run build --silent
fi
case ${2:-} in
  "") exec "$npm" run e2e --silent ;;
  --build-only) ;;
  *)
    PATH="$("$root/scripts/pages-toolchain"):$PATH"
    exec node --test "$2"
    ;;
esac
