#!/bin/sh
# The built pages in Debian's Chromium with a fake shell bridge (Playwright). Builds the
# pages first when a source is newer than the build. $1: the build folder (unused).
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
npm="$root/scripts/pages-npm"
cd "$root/ui"
[ -d node_modules ] || "$npm" ci --no-audit --no-fund
if [ ! -f dist/index.html ] || [ -n "$(find index.html src package-lock.json vite.config.ts -newer dist/index.html 2>/dev/null | head -n 1)" ]; then
  "$npm" run build --silent
fi
exec "$npm" run e2e --silent
