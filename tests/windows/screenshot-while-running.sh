#!/usr/bin/env bash
# Runs a test program and photographs the X display again and again while it runs, so that the program can
# read the screen as a person sees it: screenshot-while-running.sh <png file> <command...>
# Each picture replaces the last one whole, so the program never reads one half written.
set -uo pipefail

png="$1"
shift
mkdir -p "$(dirname "$png")"
rm -f "$png"

"$@" &
program=$!

while kill -0 "$program" 2>/dev/null; do
    import -window root "$png.part.png" 2>/dev/null && mv -f "$png.part.png" "$png"
    sleep 0.5
done

wait "$program"
