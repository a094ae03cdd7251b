#!/bin/sh
# Runs a command on a session bus of its own with an unlocked gnome-keyring, in a throwaway home,
# so tests reach a real Secret Service and leave the user's keyring alone.
set -u
home=$(mktemp -d)
export HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- sh -c 'printf "keyring-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ZV_REQUIRE_KEYRING=1 "$@"' sh "$@"
status=$?
rm -rf "$home"
exit $status
