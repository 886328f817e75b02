#!/usr/bin/env python3
"""Compares the tables of a SQLite file with their copies in a database server, read by the
server's own client (psql, or mariadb --batch): every column's type and every value.

server_compare.py SQLITE --server postgres|mariadb --database DB [--table T ...]
                  [--except T CONDITION ...]

The server is reached through PG_HOST/PG_PORT/PG_USER/PG_PASSWORD or MARIA_HOST/MARIA_PORT/
MARIA_USER/MARIA_PASSWORD. --except leaves out the source rows a SQLite condition selects.
Prints one line per difference; exit code 0 when there is none.

What a copy into a server must give, by the column's type in the source (SQLite's affinity
rules with the common names of dates and truth values):
  integer -> bigint          the value; a real with no fraction or a text of digits as it
  real    -> double          the value, bit for bit (-0.0, infinities)
  text    -> text            the text; numbers as the engine writes them
  blob    -> bytea/longblob  the bytes; a text as its UTF-8
  date    -> timestamp/datetime(6)  "yyyy-mm-dd hh:mm:ss.ffffff" (a time alone on 1899-12-30)
  day     -> date            the same, at midnight (declared DATE)
  time    -> time(6)         the same, on 1899-12-30 (declared TIME)
  boolean -> boolean/tinyint 0 or 1 (or MariaDB's small integers)
  NUMERIC(p,s), DECIMAL(p,s) -> numeric/decimal(p,s)  the number (a real by its shortest
                             text) rounded half away from zero to s places
  none    -> text            integers and reals as numbers, texts as texts
"""
import argparse
import datetime
import decimal
import hashlib
import math
import os
import re
import sqlite3
import struct
import subprocess
import sys

NULL = "\\N"
FIELD = "\x1f"
RECORD = "\x1e"
LONG_BLOB = 1 << 20

DATES = {"DATE", "DATETIME", "DATETIME2", "SMALLDATETIME", "TIME", "TIMESTAMP", "TIMESTAMPTZ",
         "TIMETZ", "DATETIMEOFFSET"}


def kind_of(declared):
    t = declared.strip().upper()
    if t in ("", "NULL"):
        return "none"
    base = t.split("(")[0].strip()
    if base == "DATE":
        return "day"
    if base in ("TIME", "TIMETZ") or base.startswith("TIME WITH"):
        return "time"
    if base in DATES or any(base.startswith(d + " WITH") for d in DATES):
        return "date"
    if base in ("BOOLEAN", "BOOL", "BIT"):
        return "bool"
    m = re.fullmatch(r"(?:NUMERIC|DECIMAL)\s*\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\)", t)
    if m and 0 < int(m.group(1)) and int(m.group(2) or 0) <= int(m.group(1)):
        return "decimal(%d,%d)" % (int(m.group(1)), int(m.group(2) or 0))
    if "INT" in t:
        return "integer"
    if any(x in t for x in ("CHAR", "CLOB", "TEXT")):
        return "text"
    if "BLOB" in t:
        return "blob"
    return "real"


SERVER_TYPES = {
    "postgres": {"integer": {"bigint"}, "real": {"double precision"}, "text": {"text"},
                 "none": {"text"}, "blob": {"bytea"}, "date": {"timestamp without time zone"},
                 "day": {"date"}, "time": {"time without time zone"}, "bool": {"boolean"}},
    "mariadb": {"integer": {"bigint"}, "real": {"double"}, "text": {"longtext", "varchar"},
                "none": {"longtext", "varchar"}, "blob": {"longblob", "varbinary"},
                "date": {"datetime"}, "day": {"date"}, "time": {"time"}, "bool": {"tinyint"}},
}


def server_type(server, kind):
    if kind.startswith("decimal"):
        return {("numeric" if server == "postgres" else "decimal") + kind[7:]}
    return SERVER_TYPES[server][kind]


def decimal_key(kind, v):
    scale = int(kind[:-1].split(",")[1])
    number = decimal.Decimal(repr(v) if isinstance(v, float) else str(v).strip())
    number = number.quantize(decimal.Decimal(1).scaleb(-scale), decimal.ROUND_HALF_UP,
                             decimal.Context(prec=2000))
    return format(abs(number) if number == 0 else number, "f")


def real_key(x):
    x = float(x)
    return "nan" if math.isnan(x) else struct.pack("<d", x).hex()


def utf8(text):
    return text.encode("utf-8", "surrogateescape")


def plain_date(text):
    """A date and time as "yyyy-mm-dd hh:mm:ss.ffffff"; 24:00:00 is the next day's midnight."""
    text = plain_date_as_written(text)
    if text is None or text[11:13] != "24":
        return text
    day = datetime.date.fromisoformat(text[:10]) + datetime.timedelta(days=1)
    return day.isoformat() + " 00" + text[13:]


def plain_date_as_written(text):
    text = text[:-1] if text.endswith("Z") else text
    m = re.fullmatch(r"(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2})(?::(\d{2})(?:\.(\d+))?)?)?", text)
    if not m:
        m2 = re.fullmatch(r"(\d{2}:\d{2})(?::(\d{2})(?:\.(\d+))?)?", text)
        if not m2:
            return None
        return "1899-12-30 %s:%s.%s" % (m2.group(1), m2.group(2) or "00",
                                        (m2.group(3) or "").ljust(6, "0")[:6])
    return "%s %s:%s.%s" % (m.group(1), m.group(2) or "00:00", m.group(3) or "00",
                            (m.group(4) or "").ljust(6, "0")[:6])


NUMBER = re.compile(r"-?(\d+(\.\d*)?([eE][+-]?\d+)?|Infinity|inf)")


def text_key(raw):
    # A number in a text column arrives as the server's text of it: compared as a number.
    return "num:" + real_key(float(raw)) if NUMBER.fullmatch(raw) else utf8(raw).hex()


def expected(kind, v):
    """The key of a source value, as server_key gives it for the server's."""
    if v is None:
        return NULL
    if kind == "integer":
        return str(int(v)) if not isinstance(v, str) else str(int(v, 10))
    if kind == "real":
        return real_key(v)
    if kind == "blob":
        return blob_key(v if isinstance(v, bytes) else utf8(str(v)))
    if kind in ("date", "day", "time"):
        return plain_date(v) if isinstance(v, str) else "not a date: %r" % (v,)
    if kind == "bool":
        return str(int(v))
    if kind.startswith("decimal"):
        return decimal_key(kind, v)
    if isinstance(v, (int, float)):
        return "num:" + real_key(v)
    if isinstance(v, bytes):
        return "bytes in a text column: " + v.hex()
    return text_key(v)


def blob_key(data):
    # The client's hex of a blob holds half of its packet: long ones compare by digest.
    if len(data) <= LONG_BLOB:
        return data.hex()
    return "%d:%s" % (len(data), hashlib.md5(data).hexdigest())


def server_key(kind, text):
    if text == NULL:
        return NULL
    if kind == "blob":
        return text if ":" in text else blob_key(bytes.fromhex(text))
    if kind == "real":
        return real_key(text)
    if kind in ("text", "none"):
        return text_key(bytes.fromhex(text).decode("utf-8", "surrogateescape"))
    return text


def column_query(server, kind, name):
    q = '"%s"' % name.replace('"', '""') if server == "postgres" else \
        "`%s`" % name.replace("`", "``")
    if server == "postgres":
        if kind.startswith("decimal"):
            return "COALESCE(%s::text, '%s')" % (q, NULL)
        text = {"integer": "%s::text", "real": "%s::text", "blob": "encode(%s, 'hex')",
                "date": "to_char(%s, 'YYYY-MM-DD HH24:MI:SS.US')",
                "day": "to_char(%s, 'YYYY-MM-DD HH24:MI:SS.US')",
                "time": "to_char(DATE '1899-12-30' + %s, 'YYYY-MM-DD HH24:MI:SS.US')",
                "bool": "(%s::int)::text"}.get(kind, "encode(convert_to(%s, 'UTF8'), 'hex')")
        return "COALESCE(%s, '%s')" % (text % q, NULL)
    if kind.startswith("decimal"):
        return "IFNULL(CAST(%s AS CHAR), '%s')" % (q, NULL.replace("\\", "\\\\"))
    text = {"integer": "CAST({0} AS CHAR)", "real": "CAST({0} AS CHAR)",
            "blob": "IF(LENGTH({0}) > %d, CONCAT(LENGTH({0}), ':', MD5({0})), LOWER(HEX({0})))"
                    % LONG_BLOB,
            "date": "DATE_FORMAT({0}, '%Y-%m-%d %H:%i:%s.%f')",
            "day": "DATE_FORMAT({0}, '%Y-%m-%d %H:%i:%s.%f')",
            "time": "DATE_FORMAT(TIMESTAMP('1899-12-30', {0}), '%Y-%m-%d %H:%i:%s.%f')",
            "bool": "CAST({0} AS CHAR)"}.get(kind, "LOWER(HEX({0}))")
    return "IFNULL(%s, '%s')" % (text.format(q), NULL.replace("\\", "\\\\"))


def run_client(server, database, sql):
    if server == "postgres":
        env = dict(os.environ, PGPASSWORD=os.environ["PG_PASSWORD"])
        cmd = ["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", "-F", FIELD, "-R", RECORD,
               "-h", os.environ["PG_HOST"], "-p", os.environ["PG_PORT"], "-U",
               os.environ["PG_USER"], "-d", database, "-c", sql]
    else:
        env = dict(os.environ, MYSQL_PWD=os.environ["MARIA_PASSWORD"])
        cmd = ["mariadb", "--no-defaults", "--batch", "--raw", "--skip-column-names",
               "-h", os.environ["MARIA_HOST"], "-P", os.environ["MARIA_PORT"], "-u",
               os.environ["MARIA_USER"], database, "-e", sql]
    r = subprocess.run(cmd, env=env, capture_output=True)
    if r.returncode != 0:
        raise RuntimeError(r.stderr.decode("utf-8", "replace").strip())
    # Every value is a number, a hex string, a date or the NULL mark: no separator inside.
    out = r.stdout.decode("utf-8").rstrip("\n")
    if server == "postgres":
        return [row.split(FIELD) for row in out.split(RECORD) if row != ""]
    return [row.split("\t") for row in out.split("\n") if row != ""]


def lit(text):
    return "'" + text.replace("'", "''").replace("\\", "\\\\") + "'"


def compare_table(src, server, database, table, condition, out):
    columns = src.execute('PRAGMA table_info("%s")' % table.replace('"', '""')).fetchall()
    names = [c[1] for c in columns]
    kinds = [kind_of(c[2] or "") for c in columns]
    if server == "postgres":
        types_sql = ("SELECT column_name, data_type, numeric_precision, numeric_scale FROM "
                     "information_schema.columns WHERE table_schema = 'public' AND "
                     "table_name = %s ORDER BY ordinal_position" % lit(table))
    else:
        types_sql = ("SELECT column_name, data_type, numeric_precision, numeric_scale FROM "
                     "information_schema.columns WHERE table_schema = %s AND table_name = %s "
                     "ORDER BY ordinal_position" % (lit(database), lit(table)))
    got_types = [row[1] + ("(%s,%s)" % (row[2], row[3]) if row[1] in ("numeric", "decimal")
                           else "") for row in run_client(server, database, types_sql)]
    if len(got_types) != len(names):
        out.append("%s: %d columns in the server, %d in the source" %
                   (table, len(got_types), len(names)))
        return
    for name, kind, got in zip(names, kinds, got_types):
        if got not in server_type(server, kind):
            out.append("%s.%s: type %s, expected %s" % (table, name, got,
                                                        sorted(server_type(server, kind))))
    where = " WHERE NOT (%s)" % condition if condition else ""
    quoted = '"%s"' % table.replace('"', '""')
    source_rows = src.execute("SELECT %s FROM %s%s" % (
        ", ".join('"%s"' % n.replace('"', '""') for n in names), quoted, where)).fetchall()
    want = sorted(tuple(expected(k, v) for k, v in zip(kinds, row)) for row in source_rows)
    qt = quoted if server == "postgres" else "`%s`" % table.replace("`", "``")
    sql = "SELECT %s FROM %s" % (", ".join(column_query(server, k, n)
                                           for k, n in zip(kinds, names)), qt)
    got = sorted(tuple(server_key(k, t) for k, t in zip(kinds, row))
                 for row in run_client(server, database, sql))
    if want != got:
        missing = [r for r in want if r not in got]
        extra = [r for r in got if r not in want]
        out.append("%s: %d rows in the source, %d in the server; %d differ" %
                   (table, len(want), len(got), len(missing)))
        for r in missing[:3]:
            out.append("  source: %s" % (r,))
        for r in extra[:3]:
            out.append("  server: %s" % (r,))


def main():
    p = argparse.ArgumentParser()
    p.add_argument("sqlite")
    p.add_argument("--server", required=True, choices=["postgres", "mariadb"])
    p.add_argument("--database", required=True)
    p.add_argument("--table", action="append", default=[])
    p.add_argument("--except", dest="excepts", nargs=2, action="append", default=[])
    a = p.parse_args()
    src = sqlite3.connect("file:%s?mode=ro" % a.sqlite, uri=True)
    src.text_factory = lambda b: b.decode("utf-8", "surrogateescape")
    tables = a.table or [r[0] for r in src.execute(
        "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite%'")]
    conditions = {t: c for t, c in a.excepts}
    out = []
    for t in tables:
        try:
            compare_table(src, a.server, a.database, t, conditions.get(t), out)
        except RuntimeError as e:
            out.append("%s: %s" % (t, e))
    print("\n".join(out))
    return 1 if out else 0


if __name__ == "__main__":
    sys.exit(main())
