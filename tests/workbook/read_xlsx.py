#!/usr/bin/python3
"""Prints a workbook as the tests compare it, read by openpyxl (an
independent reader), as one JSON object:

  {"sheets": [names], "rows": [[cell, ...], ...], "texts": [[cell, ...], ...],
   "non_text": ["A1", ...]}

rows are the first sheet's rows from row 1, each a list of cell texts with
null for an absent cell; trailing absent cells and trailing empty rows are
left out, so an empty sheet has no rows. openpyxl leaves the "_xHHHH_"
escapes of cell texts as they stand; texts are the same rows with them
decoded, as Excel and other conforming readers show the cells. non_text
names the cells that are not plain text cells.

Usage: /usr/bin/python3 read_xlsx.py WORKBOOK
"""
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

import openpyxl
from openpyxl.utils.escape import unescape

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"


def non_text_cells(path):
    """Cells of the first sheet's XML that are not stored as plain text
    (openpyxl would type a text beginning with "=" as a formula)."""
    with zipfile.ZipFile(path) as package:
        root = ET.fromstring(package.read("xl/worksheets/sheet1.xml"))
    found = []
    for cell in root.iter(MAIN + "c"):
        if cell.get("t") not in ("inlineStr", "s") or cell.find(MAIN + "f") is not None:
            found.append(cell.get("r"))
    return found


def main(path):
    # Not read-only: the full reader also checks the package's parts.
    book = openpyxl.load_workbook(path)
    sheet = book.worksheets[0]
    rows = []
    for row in sheet.iter_rows():
        values = [cell.value for cell in row]
        while values and values[-1] is None:
            values.pop()
        rows.append(values)
    while rows and not rows[-1]:
        rows.pop()
    texts = [[None if v is None else unescape(v) for v in row] for row in rows]
    json.dump({"sheets": book.sheetnames, "rows": rows, "texts": texts, "non_text": non_text_cells(path)},
              sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
