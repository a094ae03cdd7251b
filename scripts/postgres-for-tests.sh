#!/usr/bin/env bash
# Starts a throwaway PostgreSQL server for one run of the tests, then removes it.
#
#   scripts/postgres-for-tests.sh COMMAND [ARGS...]
#       runs COMMAND with ZIDOVEZI_TEST_POSTGRES_URL set to the server and exits with its status
#   scripts/postgres-for-tests.sh
#       prints the URL and keeps the server until interrupted
#
# The cluster lives in a fresh temporary folder: data, log and the Unix socket the URL points at.
# Local socket connections are trusted (the folder is private to the server's user); the TCP port,
# a free one on 127.0.0.1, takes a password made for this run only. Exits non-zero with the reason
# when the server cannot be started.
set -euo pipefail

fail() {
  echo "postgres-for-tests: $*" >&2
  exit 1
}

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] && [ -x "$bindir/pg_ctl" ] ||
  fail "no PostgreSQL server under /usr/lib/postgresql/*/bin (install Debian's postgresql package)"

dir=$(mktemp -d "${TMPDIR:-/tmp}/zv-postgres.XXXXXX")
# PostgreSQL refuses to run as root: then the server runs as the postgres user of the Debian
# package, in a folder it owns.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  id postgres >/dev/null 2>&1 || fail "running as root, and there is no postgres user to run the server as"
  chown postgres: "$dir"
  as_server=(runuser -u postgres --)
fi

sleeper=""
stop() {
  [ -z "$sleeper" ] || kill "$sleeper" 2>/dev/null || true
  if [ -f "$dir/data/postmaster.pid" ]; then
    "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

user=zidovezi
password=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
printf '%s\n' "$password" >"$dir/pwfile"
[ ${#as_server[@]} -eq 0 ] || chown postgres: "$dir/pwfile"
"${as_server[@]}" "$bindir/initdb" -D "$dir/data" -U "$user" --pwfile="$dir/pwfile" --auth-local=trust \
  --auth-host=scram-sha-256 --encoding=UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 ||
  { cat "$dir/initdb.log" >&2; fail "initdb failed"; }
rm -f "$dir/pwfile"

# A free port: one nobody listens on; should another program take it first, the next try
# picks another.
port=""
for _ in $(seq 1 20); do
  candidate=$((20000 + RANDOM % 30000))
  if (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
    continue
  fi
  if "${as_server[@]}" "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-p $candidate -k $dir -c listen_addresses=127.0.0.1 -c max_connections=400" >/dev/null 2>&1; then
    port=$candidate
    break
  fi
done
if [ -z "$port" ]; then
  tail -n 20 "$dir/server.log" >&2 2>/dev/null || true
  fail "the server did not start"
fi

"${as_server[@]}" "$bindir/createdb" -h "$dir" -p "$port" -U "$user" zidovezi_test ||
  fail "could not create the test database"

export ZIDOVEZI_TEST_POSTGRES_URL="postgresql:///zidovezi_test?host=$dir&port=$port&user=$user"
echo "postgres-for-tests: PostgreSQL $("$bindir/pg_ctl" --version | awk '{print $3}') at $ZIDOVEZI_TEST_POSTGRES_URL" >&2

if [ $# -eq 0 ]; then
  echo "$ZIDOVEZI_TEST_POSTGRES_URL"
  echo "postgres-for-tests: serving until interrupted" >&2
  # Waiting on a background sleep lets an interrupt stop the server at once.
  while true; do
    sleep 3600 &
    sleeper=$!
    wait "$sleeper"
  done
fi

status=0
"$@" || status=$?
exit "$status"
