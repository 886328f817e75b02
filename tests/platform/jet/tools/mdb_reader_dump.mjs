// Prints the rows of Access tables as the npm package mdb-reader reads them, for the tests
// to compare with what they wrote: per table a line [table, row count, [column, type]...],
// then per row a JSON array with every value as text (or null). Floating values as the hex
// of their 64-bit pattern, dates as ISO text, bytes as hex; the other types as mdb-reader
// gives them. MDB_READER names the package's folder.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const pkg = process.env.MDB_READER;
const { default: MDBReader } = await import(pathToFileURL(join(pkg, "lib/node/index.js")).href);
const [file, ...wanted] = process.argv.slice(2);
const reader = new MDBReader(readFileSync(file));

function text(v, type) {
  if (v === null || v === undefined) return null;
  if (type === "float" || type === "double") {
    const b = Buffer.alloc(8);
    b.writeDoubleBE(v);
    return b.toString("hex");
  }
  if (v instanceof Date) return isNaN(v.getTime()) ? "invalid date" : v.toISOString();
  if (Buffer.isBuffer(v)) return v.toString("hex");
  return String(v);
}

const lines = [];
for (const name of wanted.length ? wanted : reader.getTableNames()) {
  const table = reader.getTable(name);
  const columns = table.getColumns();
  lines.push(JSON.stringify([name, table.rowCount, ...columns.map((c) => [c.name, c.type])]));
  for (const row of table.getData())
    lines.push(JSON.stringify(columns.map((c) => text(row[c.name], c.type))));
}
process.stdout.write(lines.join("\n") + "\n");
