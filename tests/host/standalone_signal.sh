#!/usr/bin/env bash
# Runs under xvfb-run: starts the standalone application with a fresh home directory, lets it
# come up, stops it with the signal given (INT or TERM) and expects a clean exit with its
# settings written, the plug-in's state among them.
set -u
app="$1"
signal="$2"
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT

HOME="$home" "$app" > "$home/log" 2>&1 &
pid=$!

# Up to 30 s to come up: its window, audio and MIDI set-up, and the editor, whose web-view helper
# is a child process (JUCE also starts gsettings for a moment to read the desktop scale). It must
# still be running then.
for _ in $(seq 300); do
  kill -0 "$pid" 2>/dev/null || break
  pgrep -P "$pid" -f rumbard-webview-helper > /dev/null && break
  sleep 0.1
done
if ! kill -0 "$pid" 2>/dev/null; then
  cat "$home/log"
  echo "the application ended before it was asked to"
  exit 1
fi
if ! pgrep -P "$pid" -f rumbard-webview-helper > /dev/null; then
  kill -KILL "$pid"
  cat "$home/log"
  echo "the editor's web view did not start within 30 s"
  exit 1
fi

kill "-$signal" "$pid"
status=0
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
  kill -KILL "$pid"
  cat "$home/log"
  echo "the application did not quit within 10 s of SIG$signal"
  exit 1
fi
wait "$pid" || status=$?
cat "$home/log"

if [ "$status" -ne 0 ]; then
  echo "exit status $status"
  exit 1
fi
settings="$home/.config/Rumbard Drums.settings"
if ! grep -q 'name="audioSetup"' "$settings" 2>/dev/null; then
  echo "no settings written to $settings"
  exit 1
fi
if ! grep -q 'name="filterState"' "$settings"; then
  echo "no plug-in state (filterState) saved in $settings"
  exit 1
fi
echo "started and quit cleanly"
