#!/bin/sh
# WebKitWebDriver starts the program through this script; the program must replace it.
exec "$FOLDMATCH_PROGRAM" "$@"
