#!/usr/bin/env python3
"""Compares two SQLite databases as a reader independent of the library.

    sqlite_compare.py EXPECTED ACTUAL [--schema full|columns|none] [--table NAME ...]
                      [--ignore TABLE COLUMN ...] [--except TABLE CONDITION ...]
                      [--rename EXPECTED_TABLE ACTUAL_TABLE ...]

Every row of every table is compared as a multiset of rows, each value by its storage class
and exact content: integers whole, reals by their bits, blobs by their bytes, texts by what
they hold whatever the file's encoding (bytes that are no UTF-8 read as U+DC80..U+DCFF, lone
UTF-16 surrogates kept). --schema full (the default) also compares every schema element:
the CREATE statements, columns, keys, indexes with their columns, order, collations and
conditions, foreign keys, triggers and AUTOINCREMENT counters. --except leaves out, on both
sides, the rows of a table for which the SQL condition holds. --schema columns compares the
column names, their order, their key positions and whether they take NULL; --schema names
only the names and their order. Each difference
is printed on a line of its own; the exit status is 1 when there is any.
"""
import argparse
import hashlib
import sqlite3
import struct
import sys


def quoted(name):
    return '"' + name.replace('"', '""') + '"'


def literal(text):
    return "'" + text.replace("'", "''") + "'"


class Database:
    def __init__(self, path):
        self.db = sqlite3.connect('file:' + path + '?mode=ro', uri=True)
        self.db.text_factory = bytes
        self.encoding = self.scalar('PRAGMA encoding').decode()

    def rows(self, sql):
        return self.db.execute(sql).fetchall()

    def scalar(self, sql):
        row = self.db.execute(sql).fetchone()
        return row[0] if row else None

    def text(self, raw):
        if raw is None:
            return None
        raw = bytes(raw)
        if self.encoding == 'UTF-8':
            return raw.decode('utf-8', 'surrogateescape')
        codec = 'utf-16-le' if self.encoding == 'UTF-16le' else 'utf-16-be'
        return raw.decode(codec, 'surrogatepass')

    def tables(self):
        return [self.text(r[0]) for r in self.rows(
            "SELECT CAST(name AS BLOB) FROM sqlite_master WHERE type = 'table' "
            "AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'")]

    def columns(self, table):
        # (name, declared type, not null, default, key position, hidden); generated columns
        # are compared as values too.
        return [(self.text(r[1]), self.text(r[2]), r[3], r[4], r[5], r[6]) for r in self.rows(
            'SELECT cid, CAST(name AS BLOB), CAST(type AS BLOB), "notnull", dflt_value, pk, '
            'hidden FROM pragma_table_xinfo(%s)' % literal(table)) if r[6] != 1]

    def values(self, table, ignored, excepted):
        names = [c[0] for c in self.columns(table) if c[0] not in ignored]
        if not names:
            return []
        parts = []
        for n in names:
            q = quoted(n)
            parts.append('typeof(%s), CASE WHEN typeof(%s) IN (\'text\', \'blob\') '
                         'THEN CAST(%s AS BLOB) ELSE %s END' % (q, q, q, q))
        rows = []
        where = ''.join(' AND NOT (%s)' % c for c in excepted)
        for r in self.rows('SELECT %s FROM %s WHERE 1%s' % (', '.join(parts), quoted(table),
                                                              where)):
            rows.append(tuple(self.cell(r[i].decode(), r[i + 1]) for i in range(0, len(r), 2)))
        return sorted(rows)

    def cell(self, kind, value):
        if kind == 'null':
            return 'null'
        if kind == 'integer':
            return 'integer %d' % value
        if kind == 'real':
            return 'real %s (%r)' % (struct.pack('<d', value).hex(), value)
        data = bytes(value) if kind == 'blob' else \
            self.text(value).encode('utf-8', 'surrogatepass')
        if len(data) > 64:
            return '%s of %d bytes, sha256 %s' % (kind, len(data), hashlib.sha256(data).hexdigest())
        return '%s %s' % (kind, data.hex())

    def schema(self, table):
        t = literal(table)
        out = {}
        out['statement'] = self.text(self.scalar(
            "SELECT CAST(sql AS BLOB) FROM sqlite_master WHERE type = 'table' AND name = %s" % t))
        out['columns'] = self.columns(table)
        for r in self.rows('SELECT CAST(name AS BLOB), "unique", origin, partial '
                           'FROM pragma_index_list(%s)' % t):
            name = self.text(r[0])
            sql = self.text(self.scalar("SELECT CAST(sql AS BLOB) FROM sqlite_master WHERE "
                                        "type = 'index' AND name = %s" % literal(name)))
            keys = [(c[0], c[1], self.text(c[2]), c[3], c[4], c[5]) for c in self.rows(
                'SELECT seqno, cid, CAST(name AS BLOB), "desc", coll, "key" '
                'FROM pragma_index_xinfo(%s)' % literal(name))]
            out['index ' + name] = (r[1], r[2], r[3], sql, keys)
        out['foreign keys'] = self.rows('SELECT * FROM pragma_foreign_key_list(%s)' % t)
        out['triggers'] = sorted(self.text(r[0]) for r in self.rows(
            "SELECT CAST(sql AS BLOB) FROM sqlite_master WHERE type = 'trigger' "
            "AND tbl_name = %s" % t))
        if self.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'sqlite_sequence'"):
            out['counter'] = self.scalar('SELECT seq FROM sqlite_sequence WHERE name = %s' % t)
        return out


def compare_rows(table, expected, actual, say):
    if expected == actual:
        return
    missing = [r for r in expected if r not in actual]
    extra = [r for r in actual if r not in expected]
    say('%s: %d rows expected, %d found' % (table, len(expected), len(actual)))
    for r in missing[:5]:
        say('%s: missing row %s' % (table, r))
    for r in extra[:5]:
        say('%s: unexpected row %s' % (table, r))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('expected')
    parser.add_argument('actual')
    parser.add_argument('--schema', choices=['full', 'columns', 'names', 'none'], default='full')
    parser.add_argument('--table', action='append', default=[])
    parser.add_argument('--ignore', nargs=2, action='append', default=[])
    parser.add_argument('--except', nargs=2, action='append', default=[], dest='excepted')
    parser.add_argument('--rename', nargs=2, action='append', default=[])
    args = parser.parse_args()
    expected, actual = Database(args.expected), Database(args.actual)
    differences = []
    say = differences.append

    tables = args.table or expected.tables()
    renamed = dict(args.rename)
    found = actual.tables()
    if not args.table:
        wanted = set(renamed.get(t, t) for t in tables)
        for t in found:
            if t not in wanted:
                say('%s: a table the copy should not have' % t)
    for table in tables:
        other = renamed.get(table, table)
        if other not in found:
            say('%s: missing' % other)
            continue
        ignored = set(c for t, c in args.ignore if t == table)
        excepted = [c for t, c in args.excepted if t == table]
        compare_rows(other, expected.values(table, ignored, excepted),
                     actual.values(other, ignored, excepted), say)
        if args.schema == 'none':
            continue
        mine, theirs = expected.schema(table), actual.schema(other)
        if args.schema in ('columns', 'names'):
            if args.schema == 'names':
                keep = lambda cols: [c[0] for c in cols]
            else:
                keep = lambda cols: [(c[0], c[2], c[4]) for c in cols]
            if keep(mine['columns']) != keep(theirs['columns']):
                say('%s: columns %s, found %s' % (other, keep(mine['columns']),
                                                   keep(theirs['columns'])))
            continue
        for element in sorted(set(mine) | set(theirs)):
            if mine.get(element) != theirs.get(element):
                say('%s: %s is %r, expected %r' % (other, element, theirs.get(element),
                                                   mine.get(element)))
    for line in differences:
        print(line)
    return 1 if differences else 0


if __name__ == '__main__':
    sys.exit(main())
