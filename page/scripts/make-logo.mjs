// Draws public/logo.png: two folder panes side by side on a teal tile, one row marked as differing.
// Run with `node scripts/make-logo.mjs`; the PNG is committed, so the build does not need this.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";

const SIZE = 128;
const SAMPLES = 4; // per axis, for anti-aliased edges

const hex = (h) => [1, 3, 5].map((i) => parseInt(h.slice(i, i + 2), 16));
const TEAL_TOP = hex("#14a596");
const TEAL_BOTTOM = hex("#0b766d");
const PANE = hex("#ffffff");
const LEFT = hex("#0f9488");
const RIGHT = hex("#c77812");
const DIFF = hex("#7c4ddb");

function inRoundRect(x, y, x0, y0, x1, y1, r) {
  if (x < x0 || x > x1 || y < y0 || y > y1) return false;
  const cx = Math.min(Math.max(x, x0 + r), x1 - r);
  const cy = Math.min(Math.max(y, y0 + r), y1 - r);
  return (x - cx) ** 2 + (y - cy) ** 2 <= r * r;
}

// Painter's order: later shapes cover earlier ones. Each returns a colour or null.
const shapes = [
  (x, y) => {
    if (!inRoundRect(x, y, 0, 0, SIZE, SIZE, 28)) return null;
    const t = y / SIZE;
    return TEAL_TOP.map((c, i) => c + (TEAL_BOTTOM[i] - c) * t);
  },
  (x, y) => (inRoundRect(x, y, 20, 28, 61, 100, 7) ? PANE : null),
  (x, y) => (inRoundRect(x, y, 67, 28, 108, 100, 7) ? PANE : null),
];
for (const [i, y0] of [44, 59, 74].entries()) {
  const mark = i === 1;
  shapes.push((x, y) => (inRoundRect(x, y, 28, y0, 53, y0 + 7, 3.5) ? (mark ? DIFF : LEFT) : null));
  shapes.push((x, y) => (inRoundRect(x, y, 75, y0, i === 2 ? 90 : 100, y0 + 7, 3.5) ? (mark ? DIFF : RIGHT) : null));
}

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
        for (const shape of shapes) colour = shape(x, y) ?? colour;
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

const header = Buffer.alloc(13);
header.writeUInt32BE(SIZE, 0);
header.writeUInt32BE(SIZE, 4);
header[8] = 8; // bit depth
header[9] = 6; // RGBA
const png = Buffer.concat([
  Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
  chunk("IHDR", header),
  chunk("IDAT", deflateSync(raw, { level: 9 })),
  chunk("IEND", Buffer.alloc(0)),
]);
writeFileSync(new URL("../public/logo.png", import.meta.url), png);
