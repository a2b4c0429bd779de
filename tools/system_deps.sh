#!/bin/sh
# Installs the Debian packages the C++ builds need, when they are missing:
# GoogleTest for the tests, clang and its libFuzzer runtime for the fuzz
# targets (make fuzz).
set -e
missing=""
[ -f /usr/include/gtest/gtest.h ] || missing="$missing libgtest-dev"
command -v clang++ >/dev/null 2>&1 || missing="$missing clang"
dpkg -s libclang-rt-14-dev >/dev/null 2>&1 || missing="$missing libclang-rt-14-dev"
if [ -z "$missing" ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -q
# $missing is a list of package names, split on purpose.
# shellcheck disable=SC2086
$SUDO apt-get install -y -q $missing
