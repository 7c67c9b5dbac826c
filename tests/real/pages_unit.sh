#!/bin/sh
# The pages' unit tests (Vitest with happy-dom). $1: the build folder (unused: the pages
# build on their own).
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
npm="$root/scripts/pages-npm"
cd "$root/ui"
[ -d node_modules ] || {
  echo "pages_unit: ui/node_modules is missing; scripts/setup installs the pages' npm packages" >&2
  exit 1
}
exec "$npm" test --silent
