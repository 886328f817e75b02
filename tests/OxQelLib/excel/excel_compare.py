#!/usr/bin/python3
"""Compares SQLite tables with what a workbook or a second SQLite file holds of them, as a
reader independent of the library. Prints one line per difference; exit status 1 if any.

  excel_compare.py book ORIGINAL.sqlite BOOK [TABLE ...]
      Each table is a sheet of its name: a header row of the column names, then one row per
      row of the table in its order, read by xlrd (.xls) or openpyxl (.xlsx).
  excel_compare.py roundtrip ORIGINAL.sqlite COPY.sqlite [TABLE ...]
      The copy went through a workbook: numbers compare by value (a sheet has only doubles),
      dates by the instant they name, everything else exactly; NULL is never empty text.
"""
import datetime
import sqlite3
import sys

EPOCH = datetime.datetime(1899, 12, 30)
DATE_FORMATS = ('%Y-%m-%d %H:%M:%S.%f', '%Y-%m-%dT%H:%M:%S.%f', '%Y-%m-%d %H:%M:%S',
                '%Y-%m-%dT%H:%M:%S', '%Y-%m-%d')


def as_date(v):
    if isinstance(v, datetime.datetime):
        return v
    if isinstance(v, str):
        for f in DATE_FORMATS:
            try:
                return datetime.datetime.strptime(v, f)
            except ValueError:
                pass
    return None


def tables_of(db, wanted):
    names = [r[0] for r in db.execute(
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'")]
    return [n for n in names if not wanted or n in wanted]


def table_rows(db, table):
    cur = db.execute('SELECT * FROM "%s"' % table.replace('"', '""'))
    return [d[0] for d in cur.description], [list(r) for r in cur.fetchall()]


def read_book(path):
    """{sheet name: list of rows}; a cell is None (empty) or (kind, value)."""
    sheets = {}
    if path.lower().endswith('.xls'):
        import xlrd
        book = xlrd.open_workbook(path)
        for sh in book.sheets():
            rows = []
            for r in range(sh.nrows):
                row = []
                for cell in sh.row(r):
                    t, v = cell.ctype, cell.value
                    if t == xlrd.XL_CELL_EMPTY or t == xlrd.XL_CELL_BLANK:
                        row.append(None)
                    elif t == xlrd.XL_CELL_TEXT:
                        row.append(('s', v))
                    elif t == xlrd.XL_CELL_NUMBER:
                        row.append(('n', float(v)))
                    elif t == xlrd.XL_CELL_DATE:
                        row.append(('d', xlrd.xldate.xldate_as_datetime(v, book.datemode)))
                    elif t == xlrd.XL_CELL_BOOLEAN:
                        row.append(('b', bool(v)))
                    else:
                        row.append(('e', v))
                rows.append(row)
            sheets[sh.name] = rows
    else:
        import openpyxl
        book = openpyxl.load_workbook(path, data_only=True)
        for sh in book.worksheets:
            rows = []
            for r in sh.iter_rows():
                row = []
                for cell in r:
                    v = cell.value
                    if v is None:
                        row.append(None)
                    elif isinstance(v, bool):
                        row.append(('b', v))
                    elif isinstance(v, (int, float)):
                        row.append(('n', float(v)))
                    elif isinstance(v, datetime.datetime):
                        row.append(('d', v))
                    else:
                        row.append(('s', str(v)))
                rows.append(row)
            sheets[sh.title] = rows
    return sheets


def same_cell(value, cell):
    if value is None:
        return cell is None
    if cell is None:
        return False
    kind, v = cell
    if kind == 'n':
        return not isinstance(value, (str, bytes)) and float(value) == v
    if kind == 'd':
        d = as_date(value) if isinstance(value, str) else (EPOCH + datetime.timedelta(days=value))
        return d is not None and abs((d - v).total_seconds()) < 0.001
    if kind == 'b':
        return not isinstance(value, (str, bytes)) and bool(value) == v
    if kind == 's':
        return isinstance(value, str) and value == v
    return False


def compare_book(original, book, wanted):
    db = sqlite3.connect('file:%s?mode=ro' % original, uri=True)
    sheets = read_book(book)
    diffs = []
    for table in tables_of(db, wanted):
        columns, rows = table_rows(db, table)
        sheet = sheets.get(table)
        if sheet is None:
            diffs.append('%s: no sheet' % table)
            continue
        header = [c[1] if c else None for c in (sheet[0] if sheet else [])]
        if header != columns:
            diffs.append('%s: header %r, columns %r' % (table, header, columns))
        body = sheet[1:]
        while body and all(c is None for c in body[-1]):
            body.pop()
        if len(body) != len(rows):
            diffs.append('%s: %d rows in the sheet, %d in the table' % (table, len(body), len(rows)))
        for i, (row, cells) in enumerate(zip(rows, body)):
            cells = cells + [None] * (len(row) - len(cells))
            for c, (value, cell) in enumerate(zip(row, cells)):
                if not same_cell(value, cell):
                    diffs.append('%s row %d %s: %r in the table, %r in the sheet'
                                 % (table, i + 1, columns[c], value, cell))
    return diffs


def normal(v):
    if v is None or isinstance(v, bytes):
        return ('x', v)
    if isinstance(v, (int, float)):
        return ('n', float(v))
    d = as_date(v)
    if d is not None:
        return ('d', d)
    return ('s', v)


def compare_roundtrip(original, copy, wanted):
    a = sqlite3.connect('file:%s?mode=ro' % original, uri=True)
    b = sqlite3.connect('file:%s?mode=ro' % copy, uri=True)
    copied = {n.lower(): n for n in tables_of(b, [])}
    diffs = []
    for table in tables_of(a, wanted):
        if table.lower() not in copied:
            diffs.append('%s: not copied' % table)
            continue
        ca, ra = table_rows(a, table)
        cb, rb = table_rows(b, copied[table.lower()])
        if ca != cb:
            diffs.append('%s: columns %r, copied %r' % (table, ca, cb))
            continue
        key = lambda r: [repr(x) for x in r]
        na = sorted(([normal(v) for v in r] for r in ra), key=key)
        nb = sorted(([normal(v) for v in r] for r in rb), key=key)
        if len(na) != len(nb):
            diffs.append('%s: %d rows, copied %d' % (table, len(na), len(nb)))
        for x, y in zip(na, nb):
            if x != y:
                diffs.append('%s: row %r copied as %r' % (table, x, y))
                break
    return diffs


def main():
    mode, original, other = sys.argv[1:4]
    wanted = sys.argv[4:]
    diffs = (compare_book if mode == 'book' else compare_roundtrip)(original, other, wanted)
    for d in diffs:
        print(d)
    return 1 if diffs else 0


if __name__ == '__main__':
    sys.exit(main())
