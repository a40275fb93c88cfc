#!/usr/bin/env bash
# Runs a command on a virtual X display of its own, then stops the display:
#
#   tests/support/with_display.sh COMMAND [ARGUMENT ...]
#
# The *_with_display tests used xvfb-run -a, which picks the first number without a lock file in
# /tmp and starts Xvfb on it. Programs started side by side pick the same number, and all but one of
# their servers fail; xvfb-run then tries the next number, but after ten lost races it runs the
# command anyway, on a display that is another test's (refused for want of its cookie) or nobody's,
# and the window tests fail or skip. Here Xvfb picks the number itself (-displayfd): it takes the
# first display whose sockets it can bind, which no other server can hold at the same time, and
# writes the number once it accepts clients. The cookie and the server's log live in a folder of
# this run's own.
set -u

if [ $# -eq 0 ]; then
    echo "usage: $0 COMMAND [ARGUMENT ...]" >&2
    exit 2
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/tvn-display-XXXXXX")" || exit 1
server=""
child=""

cleanup()
{
    if [ -n "$child" ]; then
        kill "$child" 2> /dev/null
    fi
    if [ -n "$server" ]; then
        kill "$server" 2> /dev/null
        wait "$server" 2> /dev/null
    fi
    rm -rf "$folder"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The server takes every cookie in its file whatever display an entry names (the number is not
# known yet); the clients' file gets the entry for the number once the server has it.
cookie="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
: > "$folder/server-auth"
: > "$folder/Xauthority"
if ! xauth -q -f "$folder/server-auth" add :0 . "$cookie"; then
    echo "$0: xauth could not write the server's cookie" >&2
    exit 1
fi

mkfifo "$folder/display"
Xvfb -displayfd 3 -auth "$folder/server-auth" -nolisten tcp -screen 0 1280x1024x24 \
    3> "$folder/display" > "$folder/server.log" 2>&1 &
server=$!

# Written by the server when it accepts clients; the pipe ends empty if it exits first.
number=""
read -r number < "$folder/display"
case "$number" in
    "" | *[!0-9]*)
        echo "$0: Xvfb did not start:" >&2
        cat "$folder/server.log" >&2
        exit 1
        ;;
esac

if ! xauth -q -f "$folder/Xauthority" add ":$number" . "$cookie"; then
    echo "$0: xauth could not write the clients' cookie" >&2
    exit 1
fi

# In the background, so that a signal to this script stops the command and the server at once.
DISPLAY=":$number" XAUTHORITY="$folder/Xauthority" "$@" &
child=$!
wait "$child"
status=$?
child=""
exit "$status"
