#!/bin/sh
# Installs the Debian packages the C++ test build needs, when they are missing.
set -e
if [ -f /usr/include/gtest/gtest.h ]; then
  exit 0
fi
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
$SUDO apt-get update -q
$SUDO apt-get install -y -q libgtest-dev
