#!/bin/sh
# bench_sitebook against a throw-away PostgreSQL server, as the tests start one: a cluster made
# with initdb in a temporary folder (as the postgres user when run as root), reached over a Unix
# socket only, stopped and removed at the end. The server runs with its default durability
# (fsync on), as a team's server would.
#   bench/sitebook_pg.sh [BIN] [bench_sitebook options...]   default BIN: build/bin
#   e.g. bench/sitebook_pg.sh build-plain/bin --modules 10000 --writers 4
set -eu
BIN=${1:-build/bin}
shift 2>/dev/null || true
PGBIN=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -t/ -k5 -n | tail -n 1)
if [ -z "$PGBIN" ] || [ ! -x "$PGBIN/initdb" ]; then
    echo "the PostgreSQL server programs are not installed (Debian package postgresql)" >&2
    exit 2
fi
# Short: a Unix socket's path has a small limit.
WORK=$(mktemp -d /tmp/zpgb-XXXXXX)
as_server() {
    if [ "$(id -u)" = 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}
STARTED=
cleanup() {
    if [ -n "$STARTED" ]; then
        as_server "$PGBIN/pg_ctl" -D "$WORK/data" -m immediate -w stop >/dev/null 2>&1 || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
if [ "$(id -u)" = 0 ]; then chown postgres "$WORK"; fi
PORT=$((20000 + $$ % 30000))
as_server "$PGBIN/initdb" -D "$WORK/data" -A trust -E UTF8 -U postgres >"$WORK/initdb.log" 2>&1 ||
    { cat "$WORK/initdb.log" >&2; exit 2; }
as_server "$PGBIN/pg_ctl" -D "$WORK/data" -l "$WORK/server.log" -w -t 60 \
    -o "-k $WORK -c listen_addresses='' -p $PORT" start >/dev/null
STARTED=1
as_server "$PGBIN/createdb" -h "$WORK" -p "$PORT" -U postgres bench
echo "server: $("$PGBIN/postgres" --version)"
"$BIN/bench_sitebook" --book "postgresql://postgres@/bench?host=$WORK&port=$PORT" "$@"
as_server "$PGBIN/psql" -h "$WORK" -p "$PORT" -U postgres -d bench -Atc \
    "SELECT 'database size: ' || pg_size_pretty(pg_database_size('bench'))"
