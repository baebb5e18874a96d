#!/bin/sh
# The link command of a fuzz target with libFuzzer's driver archive added
# last, whole, after every library of the system (see CMakeLists.txt).
# Usage: link-driver-last.sh ARCHIVE LINK-COMMAND...
archive=$1
shift
exec "$@" -Wl,--whole-archive "$archive" -Wl,--no-whole-archive
