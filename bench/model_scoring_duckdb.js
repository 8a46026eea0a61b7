// The DuckDB side of bench/model_scoring: loads the rows into a new
// in-memory database (one thread, as the other engines score on one core),
// then for each statement file runs CREATE TABLE scored AS the statement,
// prints its seconds on a line of its own and writes the result, ordered by
// id, to <file>.out as tab-separated text (\N for NULL).
//   node model_scoring_duckdb.js DUCKDB_DIR ROWS_CSV ROWS FEW FILE...
'use strict';
const fs = require('fs');
const path = require('path');
const [duckdbDir, csv, rows, few, ...files] = process.argv.slice(2);
const { DuckDBInstance } = require(path.join(path.resolve(duckdbDir), 'node_modules', '@duckdb', 'node-api'));

async function main() {
  const connection = await (await DuckDBInstance.create(':memory:')).connect();
  await connection.run('SET threads = 1');
  const quoted = csv.replace(/'/g, "''");
  await connection.run(`CREATE TABLE bench_rows AS SELECT * FROM read_csv('${quoted}', header = true, ` +
                       `all_varchar = false) WHERE id < ${Number(rows)}`);
  // Every column a DOUBLE, as in the other engines.
  const columns = (await connection.runAndReadAll('SELECT * FROM bench_rows LIMIT 0')).columnNames();
  await connection.run('CREATE TABLE bench_typed AS SELECT ' +
                       columns.map((c) => `CAST("${c}" AS DOUBLE) AS "${c}"`).join(', ') + ' FROM bench_rows');
  await connection.run('DROP TABLE bench_rows');
  await connection.run('ALTER TABLE bench_typed RENAME TO bench_rows');
  await connection.run(`CREATE TABLE bench_few AS SELECT * FROM bench_rows WHERE id < ${Number(few)}`);
  await connection.run('CREATE TABLE bench_empty AS SELECT * FROM bench_rows WHERE id < 0');
  for (const file of files) {
    const sql = fs.readFileSync(file, 'utf8').replace(/;\s*$/, '');
    await connection.run('DROP TABLE IF EXISTS scored');
    const cpu0 = process.cpuUsage();
    const t0 = process.hrtime.bigint();
    await connection.run('CREATE TABLE scored AS ' + sql);
    const seconds = Number(process.hrtime.bigint() - t0) / 1e9;
    const used = process.cpuUsage(cpu0);
    process.stdout.write(seconds.toFixed(4) + ' ' + ((used.user + used.system) / 1e6).toFixed(4) + '\n');
    const result = await connection.runAndReadAll('SELECT * FROM scored ORDER BY 1');
    const text = result.getRows().map((row) => row.map((v) => (v === null ? '\\N' : String(v))).join('\t') + '\n');
    fs.writeFileSync(file + '.out', text.join(''));
  }
}

main().catch((e) => {
  process.stderr.write(String(e && e.message ? e.message : e) + '\n');
  process.exit(1);
});
