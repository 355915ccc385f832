// The one drawing of the logo: two folder panes side by side on a teal tile, one row marked as
// differing. It writes public/logo.png (the page's logo, anti-aliased here so the build needs no
// renderer) and ../data/icons/org.foldmatch.Foldmatch.svg (the desktop icon, from which the build
// renders the icon theme's PNGs), both from the same list of shapes.
// Run with `node scripts/make-logo.mjs`; both files are committed. With --check it writes nothing and
// fails when a committed file is not what the drawing makes.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { deflateSync, inflateSync } from "node:zlib";

const SIZE = 128;
const SAMPLES = 4; // per axis, for anti-aliased edges
const PNG_FILE = new URL("../public/logo.png", import.meta.url);
const SVG_FILE = new URL("../../data/icons/org.foldmatch.Foldmatch.svg", import.meta.url);

const TEAL_TOP = "#14a596";
const TEAL_BOTTOM = "#0b766d";
const PANE = "#ffffff";
const LEFT = "#0f9488";
const RIGHT = "#c77812";
const DIFF = "#7c4ddb";

// Painter's order: later shapes cover earlier ones. A fill is a colour or a top-to-bottom gradient.
const shapes = [
  { x0: 0, y0: 0, x1: SIZE, y1: SIZE, r: 28, fill: { top: TEAL_TOP, bottom: TEAL_BOTTOM } },
  { x0: 20, y0: 28, x1: 61, y1: 100, r: 7, fill: PANE },
  { x0: 67, y0: 28, x1: 108, y1: 100, r: 7, fill: PANE },
];
for (const [i, y0] of [44, 59, 74].entries()) {
  const mark = i === 1;
  shapes.push({ x0: 28, y0, x1: 53, y1: y0 + 7, r: 3.5, fill: mark ? DIFF : LEFT });
  shapes.push({ x0: 75, y0, x1: i === 2 ? 90 : 100, y1: y0 + 7, r: 3.5, fill: mark ? DIFF : RIGHT });
}

const rgb = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));

function inRoundRect(x, y, { x0, y0, x1, y1, r }) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

function colourAt(shape, y) {
  if (typeof shape.fill === "string") return rgb(shape.fill);
  const top = rgb(shape.fill.top);
  const bottom = rgb(shape.fill.bottom);
  const t = (y - shape.y0) / (shape.y1 - shape.y0);
  return top.map((c, i) => c + (bottom[i] - c) * t);
}

// Scanlines with a leading filter byte each, as PNG stores them.
function rasterize() {
  const raw = Buffer.alloc(SIZE * (SIZE * 4 + 1));
  for (let py = 0; py < SIZE; py++) {
    raw[py * (SIZE * 4 + 1)] = 0; // filter: none
    for (let px = 0; px < SIZE; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < SAMPLES; sy++) {
        for (let sx = 0; sx < SAMPLES; sx++) {
          const x = px + (sx + 0.5) / SAMPLES;
          const y = py + (sy + 0.5) / SAMPLES;
          let colour = null;
          for (const shape of shapes) if (inRoundRect(x, y, shape)) colour = colourAt(shape, y);
          if (colour) {
            r += colour[0]; g += colour[1]; b += colour[2]; a += 1;
          }
        }
      }
      const o = py * (SIZE * 4 + 1) + 1 + px * 4;
      raw[o] = a ? Math.round(r / a) : 0;
      raw[o + 1] = a ? Math.round(g / a) : 0;
      raw[o + 2] = a ? Math.round(b / a) : 0;
      raw[o + 3] = Math.round((255 * a) / (SAMPLES * SAMPLES));
    }
  }
  return raw;
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const byte of buf) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, "ascii"), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function png(raw) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(SIZE, 0);
  header.writeUInt32BE(SIZE, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// A PNG's scanlines, whatever deflate made of them (zlib's output differs between Node.js versions).
function pngScanlines(file) {
  const data = readFileSync(file);
  const idat = [];
  for (let o = 8; o < data.length; ) {
    const length = data.readUInt32BE(o);
    if (data.toString("ascii", o + 4, o + 8) === "IDAT") idat.push(data.subarray(o + 8, o + 8 + length));
    o += 12 + length;
  }
  return inflateSync(Buffer.concat(idat));
}

function svg() {
  const attrs = (s) => `x="${s.x0}" y="${s.y0}" width="${s.x1 - s.x0}" height="${s.y1 - s.y0}" rx="${s.r}"`;
  const lines = [
    `<svg xmlns="http://www.w3.org/2000/svg" width="${SIZE}" height="${SIZE}" viewBox="0 0 ${SIZE} ${SIZE}">`,
  ];
  const gradients = shapes.filter((s) => typeof s.fill !== "string");
  if (gradients.length) {
    lines.push("  <defs>");
    gradients.forEach((s, i) => {
      lines.push(`    <linearGradient id="g${i}" x1="0" y1="0" x2="0" y2="1">`);
      lines.push(`      <stop offset="0" stop-color="${s.fill.top}"/>`);
      lines.push(`      <stop offset="1" stop-color="${s.fill.bottom}"/>`);
      lines.push("    </linearGradient>");
    });
    lines.push("  </defs>");
  }
  for (const s of shapes) {
    const fill = typeof s.fill === "string" ? s.fill : `url(#g${gradients.indexOf(s)})`;
    lines.push(`  <rect ${attrs(s)} fill="${fill}"/>`);
  }
  lines.push("</svg>", "");
  return lines.join("\n");
}

const raw = rasterize();
if (process.argv.includes("--check")) {
  const stale = [];
  if (!existsSync(PNG_FILE) || !pngScanlines(PNG_FILE).equals(raw)) stale.push(PNG_FILE.pathname);
  if (!existsSync(SVG_FILE) || readFileSync(SVG_FILE, "utf8") !== svg()) stale.push(SVG_FILE.pathname);
  for (const file of stale) console.error(`make-logo: ${file} is not what the drawing makes; run node scripts/make-logo.mjs`);
  process.exit(stale.length ? 1 : 0);
}
writeFileSync(PNG_FILE, png(raw));
writeFileSync(SVG_FILE, svg());
