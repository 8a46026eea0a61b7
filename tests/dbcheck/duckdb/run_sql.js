// Runs the SQL script on standard input (UTF-8) in a new in-memory DuckDB
// database, statement by statement, and prints the rows of the last one as
// tab-separated text: \N for NULL; tab, newline, carriage return and
// backslash escaped with a backslash.
//   node run_sql.js < script.sql
// With VANDREL_DUCKDB_TIMES naming a file, it writes there each
// statement's seconds (prepared and run), one a line.
'use strict';
const fs = require('fs');
const { DuckDBInstance } = require('@duckdb/node-api');

function text(value) {
  if (value === null || value === undefined) return '\\N';
  return String(value).replace(/\\/g, '\\\\').replace(/\t/g, '\\t').replace(/\n/g, '\\n').replace(/\r/g, '\\r');
}

async function main() {
  const chunks = [];
  for await (const chunk of process.stdin) chunks.push(chunk);
  const sql = Buffer.concat(chunks).toString('utf8');
  const connection = await (await DuckDBInstance.create(':memory:')).connect();
  const statements = await connection.extractStatements(sql);
  let last = null;
  const seconds = [];
  for (let i = 0; i < statements.count; i++) {
    const started = process.hrtime.bigint();
    const prepared = await statements.prepare(i);
    last = await prepared.runAndReadAll();
    seconds.push(Number(process.hrtime.bigint() - started) / 1e9);
  }
  if (process.env.VANDREL_DUCKDB_TIMES) fs.writeFileSync(process.env.VANDREL_DUCKDB_TIMES, seconds.join('\n') + '\n');
  if (last === null) return;
  const lines = last.getRows().map((row) => row.map(text).join('\t') + '\n');
  process.stdout.write(lines.join(''));
}

main().catch((e) => {
  process.stderr.write(String(e && e.message ? e.message : e) + '\n');
  process.exit(1);
});
