#!/usr/bin/python3
"""The Python writers of the workbook benchmark (Debian's python3-xlsxwriter
and python3-openpyxl): the same rows as the command, read from the same
arguments file and written with each library's fastest streaming mode.

Usage: /usr/bin/python3 python_writers.py xlsxwriter|openpyxl ARGS.json OUT.xlsx
Prints {"seconds": S, "cpu_seconds": C} from opening the JSON file to the
closed workbook, as the command is timed.
"""
import json
import sys
import time


def cell_text(value):
    # Enough of the command's rules for the benchmark's data (plain range).
    if isinstance(value, bool):
        return "true" if value else "false"
    if isinstance(value, (int, float)):
        return repr(value)
    return value


def load_rows(path):
    with open(path, encoding="utf-8") as f:
        data = json.load(f)["data"]
    columns = []
    seen = set()
    for row in data:
        for key in sorted(row):
            if key not in seen:
                seen.add(key)
                columns.append(key)
    rows = [[cell_text(row[c]) if c in row else None for c in columns] for row in data]
    return columns, rows


def with_xlsxwriter(columns, rows, out):
    import xlsxwriter

    book = xlsxwriter.Workbook(out, {"constant_memory": True})
    sheet = book.add_worksheet()
    sheet.write_row(0, 0, columns)
    for r, row in enumerate(rows, start=1):
        for c, text in enumerate(row):
            if text:
                sheet.write_string(r, c, text)
    book.close()


def with_openpyxl(columns, rows, out):
    import openpyxl

    book = openpyxl.Workbook(write_only=True)
    sheet = book.create_sheet("Sheet1")
    sheet.append(columns)
    for row in rows:
        sheet.append(row)
    book.save(out)


def main(which, args_path, out):
    writer = {"xlsxwriter": with_xlsxwriter, "openpyxl": with_openpyxl}[which]
    start, cpu_start = time.perf_counter(), time.process_time()
    columns, rows = load_rows(args_path)
    writer(columns, rows, out)
    print(json.dumps({"seconds": time.perf_counter() - start, "cpu_seconds": time.process_time() - cpu_start}))


if __name__ == "__main__":
    main(*sys.argv[1:])
