#!/usr/bin/env bash
# WebKitWebDriver starts this in place of the program, so the suite can read
# the program's exit code after the window has closed.
"$TESSARINE_AUTOMATION_BIN" "$@"
code=$?
# Written beside, then renamed, so the suite never reads a half-written file.
echo "$code" > "$TESSARINE_EXIT_FILE.part"
mv "$TESSARINE_EXIT_FILE.part" "$TESSARINE_EXIT_FILE"
exit "$code"
