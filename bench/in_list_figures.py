#!/usr/bin/env python3
"""Times one CASE over a text column with a category group written as an OR
list of equalities and as an IN list, for groups of 2 to 100 values, on
SQLite (embedded), PostgreSQL and MariaDB (servers on 127.0.0.1 at PG_PORT
and MARIADB_PORT, as tests/scripts/db_servers.sh starts them). Prints the
median of a few runs; the figures behind the generator's IN-list threshold.

    PG_PORT=... MARIADB_PORT=... python3 bench/in_list_figures.py [sizes...]
"""
import os, sqlite3, subprocess, sys, time, re
ports = os.environ
ROWS = 200000
SIZES = [int(a) for a in sys.argv[1:]] or [2, 4, 6, 8, 10, 12, 16, 20, 50, 100]
REPS = 5
def cond(n, form):
    vals = ["'v%d'" % (i * 7) for i in range(n)]
    if form == 'or':
        return '(' + ' or '.join('x = %s' % v for v in vals) + ')'
    return '(x IN (' + ', '.join(vals) + '))'
def query(n, form):
    return "SELECT sum(CASE WHEN %s THEN 1 ELSE 0 END) FROM t" % cond(n, form)
res = {}
db = sqlite3.connect(':memory:')
db.execute('CREATE TABLE t (x TEXT)')
db.executemany('INSERT INTO t VALUES (?)', (('v%d' % (i % 1000),) for i in range(ROWS)))
for n in SIZES:
    for f in ('or', 'in'):
        ts = []
        for _ in range(REPS):
            t0 = time.perf_counter(); db.execute(query(n, f)).fetchall(); ts.append(time.perf_counter() - t0)
        res[('SQLite', n, f)] = sorted(ts)[REPS // 2]
pg = ['psql', '-h', '127.0.0.1', '-p', ports['PG_PORT'], '-U', 'postgres', '-q', '-X', '-At']
subprocess.run(pg, input=("DROP TABLE IF EXISTS t; CREATE TABLE t AS SELECT 'v' || (i %% 1000) AS x "
                          "FROM generate_series(0, %d) i; ANALYZE t;" % (ROWS - 1)).encode(), check=True)
sql = 'SET jit = off;\n'
for n in SIZES:
    for f in ('or', 'in'):
        for _ in range(REPS):
            sql += 'EXPLAIN (ANALYZE, TIMING OFF, FORMAT TEXT) ' + query(n, f) + ';\n'
out = subprocess.run(pg, input=sql.encode(), check=True, capture_output=True).stdout.decode()
times = [float(x) for x in re.findall(r'Execution Time: ([0-9.]+) ms', out)]
i = 0
for n in SIZES:
    for f in ('or', 'in'):
        res[('PostgreSQL', n, f)] = sorted(times[i:i + REPS])[REPS // 2] / 1000; i += REPS
subprocess.run(['mariadb', '-h', '127.0.0.1', '-P', ports['MARIADB_PORT'], '-u', 'root', '-e',
                'CREATE DATABASE IF NOT EXISTS in_list_figures'], check=True)
my = ['mariadb', '-h', '127.0.0.1', '-P', ports['MARIADB_PORT'], '-u', 'root', '-N', '-B', 'in_list_figures']
subprocess.run(my, input=("DROP TABLE IF EXISTS t; CREATE TABLE t (x VARCHAR(20)) ENGINE=InnoDB; "
                          "INSERT INTO t SELECT concat('v', seq % 1000) FROM seq_0_to_" + str(ROWS - 1) + ";").encode(),
               check=True)
sql = 'SET profiling = 1; SET profiling_history_size = 100;\n'
for n in SIZES:
    for f in ('or', 'in'):
        for _ in range(REPS):
            sql += query(n, f) + ';\n'
sql += 'SHOW PROFILES;\n'
out = subprocess.run(my, input=sql.encode(), check=True, capture_output=True).stdout.decode()
durs = [float(l.split('\t')[1]) for l in out.splitlines() if l.count('\t') >= 2 and 'SELECT sum' in l]
i = 0
for n in SIZES:
    for f in ('or', 'in'):
        res[('MariaDB', n, f)] = sorted(durs[i:i + REPS])[REPS // 2]; i += REPS
print('median of %d runs, %d rows, one CASE over a text column' % (REPS, ROWS))
print('values  ' + '  '.join('%-25s' % d for d in ('SQLite', 'PostgreSQL', 'MariaDB')))
for n in SIZES:
    print('%6d  ' % n + '  '.join('OR %6.1f ms IN %6.1f ms ' % (res[(d, n, 'or')] * 1000, res[(d, n, 'in')] * 1000) for d in ('SQLite', 'PostgreSQL', 'MariaDB')))
