# Sourced by the real-component scripts.
# wait_for FILE PATTERN: waits up to 10 s for a line matching PATTERN in FILE.
wait_for() {
  i=0
  until grep -q "$2" "$1"; do
    i=$((i + 1))
    if [ $i -gt 200 ]; then echo "timed out waiting for \"$2\" in $1:"; cat "$1"; exit 1; fi
    sleep 0.05
  done
}
