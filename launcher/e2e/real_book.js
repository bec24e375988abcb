// A small book of the kind readers bring today, made at test time in a folder: a standards-
// mode page whose style sheet, script, picture and web font are named in capitals, a module
// script importing another, WebAssembly compiled by streaming, XML read through
// responseXML, a five-minute WebM video made with ffmpeg, and a PDF rendered by pdf.js
// (pdfjs-dist from npm, ES modules throughout).
'use strict';

const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const kFontSource = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';  // fonts-dejavu-core
const kPdfjs = path.join(__dirname, 'node_modules', 'pdfjs-dist', 'build');
const kVideoSeconds = 300;

// The program opens the book at this page unless run.txt names another.
const kStartPage = 'ecatalog5.html';
const kLogo = { width: 24, height: 16 };
const kBackground = 'rgb(12, 34, 56)';
const kPdfSquare = [204, 26, 26];  // the fill of the square drawn on the PDF's page, 0.8 0.1 0.1

const kStartPageText = `<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Real book</title>
<link rel="stylesheet" href="STYLE.CSS">
<script src="SCRIPT.JS"></script>
<script src="formats.js"></script>
<script type="module" src="app/main.mjs" onerror="document.documentElement.dataset.module = 'refused'"></script>
</head><body><p class="book-font">Tarvex</p><img id="logo" src="LOGO.PNG" alt="logo"></body></html>
`;

const kStyle = `@font-face { font-family: "BookFont"; src: url("DEJAVU.TTF") format("truetype"); }
body { background-color: ${kBackground}; }
.book-font { font-family: "BookFont", monospace; }
`;

// Runs in the page: WebAssembly compiled from its stream (which insists on application/wasm)
// and an XML file parsed by XMLHttpRequest (responseXML is null unless served as XML).
const kFormats = `'use strict';
window.bookFormats = Promise.all([
  WebAssembly.instantiateStreaming(fetch('data/add.wasm'))
    .then(({ instance }) => instance.exports.add(2, 3), (e) => 'refused: ' + e.message),
  new Promise((resolve) => {
    const xhr = new XMLHttpRequest();
    xhr.open('GET', 'data/book.xml');
    xhr.onloadend = () => resolve(xhr.responseXML
      ? xhr.responseXML.documentElement.getAttribute('title')
      : 'responseXML is null (' + xhr.status + ' ' + xhr.getResponseHeader('Content-Type') + ')');
    xhr.send();
  }),
]).then(([wasm, xml]) => ({ wasm, xml }));
`;

// A module exporting add(a, b) for two 32-bit integers.
const kAddWasm = Buffer.from([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x07, 0x01, 0x60, 0x02, 0x7f, 0x7f, 0x01, 0x7f,  // type: (i32, i32) -> i32
  0x03, 0x02, 0x01, 0x00,  // function 0 has that type
  0x07, 0x07, 0x01, 0x03, 0x61, 0x64, 0x64, 0x00, 0x00,  // export "add"
  0x0a, 0x09, 0x01, 0x07, 0x00, 0x20, 0x00, 0x20, 0x01, 0x6a, 0x0b,  // local.get 0, local.get 1, i32.add
]);

const kVideoPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Long video</title></head>
<body><video id="film" src="media/long.webm" preload="metadata" muted></video></body></html>
`;

const kPdfPage = `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>PDF</title>
<script type="module" src="pdf-view.mjs" onerror="window.pdfResult = { error: 'pdf-view.mjs refused' }"></script>
</head><body><canvas id="page"></canvas></body></html>
`;

const kPdfView = `import * as pdfjs from './pdfjs/pdf.mjs';

pdfjs.GlobalWorkerOptions.workerSrc = new URL('./pdfjs/pdf.worker.mjs', import.meta.url).href;

async function renderFirstPage() {
  const doc = await pdfjs.getDocument({ url: 'docs/square.pdf' }).promise;
  const page = await doc.getPage(1);
  const viewport = page.getViewport({ scale: 1 });
  const canvas = document.getElementById('page');
  canvas.width = viewport.width;
  canvas.height = viewport.height;
  await page.render({ canvas, viewport }).promise;
  return { pages: doc.numPages, width: canvas.width, height: canvas.height };
}

window.pdfResult = renderFirstPage().catch((e) => ({ error: String(e) }));
`;

function crc32(bytes) {
  let crc = ~0;
  for (const byte of bytes) {
    crc ^= byte;
    for (let bit = 0; bit < 8; bit++) crc = (crc >>> 1) ^ (0xedb88320 & -(crc & 1));
  }
  return ~crc >>> 0;
}

function pngChunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

// An RGB picture of the given size in one colour per row.
function png(width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 2, 0, 0, 0], 8);  // 8 bits per channel, RGB
  const rows = [];
  for (let y = 0; y < height; y++) {
    const row = Buffer.alloc(1 + width * 3);  // filter byte 0, then the pixels
    for (let x = 0; x < width; x++) row.set([y * 15, 128, 255 - y * 15], 1 + x * 3);
    rows.push(row);
  }
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngChunk('IHDR', header), pngChunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), pngChunk('IEND', Buffer.alloc(0))]);
}

// One page of 200 x 200 points with a filled square in its middle, the cross-reference
// table written with the objects' true offsets.
function pdf() {
  const content = '0.8 0.1 0.1 rg 50 50 100 100 re f\n';
  const objects = [
    '<< /Type /Catalog /Pages 2 0 R >>',
    '<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
    '<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Contents 4 0 R /Resources << >> >>',
    `<< /Length ${content.length} >>\nstream\n${content}endstream`,
  ];
  let text = '%PDF-1.4\n';
  const offsets = objects.map((body, i) => {
    const at = text.length;
    text += `${i + 1} 0 obj\n${body}\nendobj\n`;
    return at;
  });
  const xref = text.length;
  text += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
  for (const at of offsets) text += `${String(at).padStart(10, '0')} 00000 n \n`;
  text += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
  return Buffer.from(text, 'latin1');
}

// A WebM video of kVideoSeconds at low resolution, about 9 MB: enough bytes a second that what
// a browser reads ahead of a metadata-only preload (Firefox once 2.5 MB) stays well short of
// the seek target. Ten seconds are encoded and then repeated by copying, which takes seconds
// where encoding it all would take minutes.
function makeVideo(file) {
  const ten = `${file}.ten.webm`;
  const quiet = ['-hide_banner', '-loglevel', 'error', '-y'];
  execFileSync('ffmpeg', [...quiet, '-f', 'lavfi', '-i', 'testsrc2=size=160x120:rate=10', '-t', '10',
    '-c:v', 'libvpx', '-deadline', 'realtime', '-cpu-used', '8', '-b:v', '250k', '-minrate', '250k',
    '-maxrate', '250k', '-g', '20', ten], { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
  execFileSync('ffmpeg', [...quiet, '-stream_loop', '-1', '-i', ten, '-t', String(kVideoSeconds), '-c', 'copy', file],
    { stdio: ['ignore', 'ignore', 'inherit'], timeout: 60000 });
  fs.rmSync(ten);
}

function write(book, name, data) {
  const file = path.join(book, name);
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, data);
}

// Writes the whole book into the folder `book`.
function makeRealBook(book) {
  write(book, kStartPage, kStartPageText);
  write(book, 'STYLE.CSS', kStyle);
  write(book, 'SCRIPT.JS', "document.documentElement.dataset.script = 'ran';\n");
  write(book, 'LOGO.PNG', png(kLogo.width, kLogo.height));
  write(book, 'DEJAVU.TTF', fs.readFileSync(kFontSource));
  write(book, 'formats.js', kFormats);
  write(book, 'data/add.wasm', kAddWasm);
  write(book, 'data/book.xml', '<?xml version="1.0" encoding="utf-8"?>\n<book title="Tarvex"><page n="1"/></book>\n');
  write(book, 'app/main.mjs', "import { answer } from './lib/answer.mjs';\n\n" +
    "document.documentElement.dataset.module = `imported ${answer()}`;\n");
  write(book, 'app/lib/answer.mjs', 'export function answer() {\n  return 42;\n}\n');
  write(book, 'video.html', kVideoPage);
  fs.mkdirSync(path.join(book, 'media'));
  makeVideo(path.join(book, 'media', 'long.webm'));
  write(book, 'pdf.html', kPdfPage);
  write(book, 'pdf-view.mjs', kPdfView);
  write(book, 'pdfjs/pdf.mjs', fs.readFileSync(path.join(kPdfjs, 'pdf.mjs')));
  write(book, 'pdfjs/pdf.worker.mjs', fs.readFileSync(path.join(kPdfjs, 'pdf.worker.mjs')));
  write(book, 'docs/square.pdf', pdf());
}

module.exports = { makeRealBook, kStartPage, kLogo, kBackground, kPdfSquare, kVideoSeconds };
