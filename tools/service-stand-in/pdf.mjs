// Small real PDFs for tests: one page per array of text lines, Helvetica,
// text that pdftotext reads back line by line. Latin-1 text only.

function escapeText(line) {
  return line.replace(/[\\()]/g, (c) => `\\${c}`);
}

/** makePdf([['Invoice Number: INV-1', 'Total Amount: 10.00'], [...]]) -> Buffer */
export function makePdf(pages) {
  const objects = [];
  const add = (body) => {
    objects.push(body);
    return objects.length;
  };
  const catalog = add(null);
  const pageTree = add(null);
  const font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const kids = pages.map((lines) => {
    const text = lines.map((l, i) => `${i === 0 ? '' : 'T* '}(${escapeText(l)}) Tj`).join('\n');
    const stream = `BT /F1 11 Tf 16 TL 60 780 Td\n${text}\nET`;
    const contents = add(`<< /Length ${Buffer.byteLength(stream, 'latin1')} >>\nstream\n${stream}\nendstream`);
    return add(
      `<< /Type /Page /Parent ${pageTree} 0 R /MediaBox [0 0 595 842] ` +
        `/Resources << /Font << /F1 ${font} 0 R >> >> /Contents ${contents} 0 R >>`,
    );
  });
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${pageTree} 0 R >>`;
  objects[pageTree - 1] = `<< /Type /Pages /Kids [${kids.map((k) => `${k} 0 R`).join(' ')}] /Count ${kids.length} >>`;

  let out = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = Buffer.byteLength(out, 'latin1');
    out += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = Buffer.byteLength(out, 'latin1');
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  out += offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  out += `trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(out, 'latin1');
}

/** A PDF of about `size` bytes: `pdf` with a comment of blanks after its header. pdftotext still reads it (it mends the offsets). */
export function paddedPdf(pdf, size) {
  const filler = Buffer.alloc(size, 0x20);
  filler.write('%', 0);
  filler.write('\n', size - 1);
  return Buffer.concat([pdf.subarray(0, 9), filler, pdf.subarray(9)]);
}
