// Loads a CSV and a JSON Lines export into DuckDB and prints what it holds, as
// one JSON object: {"csv": [rows], "jsonl": [rows]}, each row its columns in
// order, every value as text, the deleted column as DuckDB's boolean.
//   node load_exports.mjs EXPORT.csv EXPORT.jsonl
import { DuckDBInstance } from '@duckdb/node-api';

const [csvPath, jsonlPath] = process.argv.slice(2);
const instance = await DuckDBInstance.create(':memory:');
const connection = await instance.connect();
// Every column as text, so DuckDB's type sniffing cannot turn "08:05:03" into a time.
const COLUMNS = "{'record': 'BIGINT', 'deleted': 'BOOLEAN', 'DATE': 'VARCHAR', 'TIME': 'VARCHAR', " +
    "'HOST': 'VARCHAR', 'ADDRESS': 'VARCHAR', 'USER': 'VARCHAR', 'IDENT': 'VARCHAR', " +
    "'BROWSER': 'VARCHAR'}";

async function rows(source) {
  const reader = await connection.runAndReadAll(`SELECT * FROM ${source} ORDER BY record`);
  return reader.getRowsJson();
}

const quoted = (path) => `'${path.replaceAll("'", "''")}'`;
const result = {
  csv: await rows(`read_csv(${quoted(csvPath)}, header = true, columns = ${COLUMNS})`),
  jsonl: await rows(`read_json(${quoted(jsonlPath)}, format = 'newline_delimited', columns = ${COLUMNS})`),
};
console.log(JSON.stringify(result));
