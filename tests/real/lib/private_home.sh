# Sourced by the scripts that run the program: $work, a new temporary folder, is the home, and
# the program's folders (runtime, data, config, cache, state) are inside it, the runtime folder
# private as a session's is.
work=$(mktemp -d)
mkdir -m 700 "$work/run"
export HOME="$work" XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" \
  XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_STATE_HOME="$work/state"
