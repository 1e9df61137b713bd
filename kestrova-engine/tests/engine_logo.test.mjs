// watermarkLogo as the desktop shell uses it: the real engine checks a
// user's logo, delivers the normalised copy and a PNG preview, and answers
// the copy's digest, or refuses the logo with a reason.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import { started as startEngine, shutdown, tempDir as scratch } from './engine_session.mjs';

const ENGINE = process.env.KESTROVA_ENGINE;
assert.ok(ENGINE, 'KESTROVA_ENGINE must name the built engine');
const started = () => startEngine(ENGINE);
const tempDir = () => scratch('logo');
const sha256 = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
// The largest logos take most of a minute in the sanitizer build on a busy
// machine; a reply that never comes still fails the test within this wait.
const REPLY_WAIT_MS = 180000;
let nextId = 10;

// One watermarkLogo request with fresh hidden output names in `dir`.
async function checkLogo(engine, dir, file, format, previewMax = 256) {
  const id = nextId++;
  const stamp = id.toString(16).padStart(8, '0');
  const outPath = path.join(dir, `.logo.kestrova-${stamp}.tmp`);
  const previewPath = path.join(dir, `.preview.kestrova-${stamp}.tmp`);
  const reply = await engine.request({ id, op: 'watermarkLogo', path: file, format, outPath, previewPath, previewMax }, REPLY_WAIT_MS);
  return { reply, outPath, previewPath };
}

// --- PNG files made here, so the test needs no fixture tool.
const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])));
  return Buffer.concat([head, data, crc]);
}
// An RGBA PNG whose row y is rowOf(y): a Buffer of width * 4 bytes.
function rgbaPng(width, height, rowOf) {
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr.set([8, 6, 0, 0, 0], 8);
  const raw = Buffer.alloc(height * (width * 4 + 1));
  for (let y = 0; y < height; y++) rowOf(y).copy(raw, y * (width * 4 + 1) + 1);
  return Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), chunk('IHDR', ihdr),
    chunk('IDAT', zlib.deflateSync(raw, { level: 1 })), chunk('IEND', Buffer.alloc(0))]);
}
const pngSize = (file) => {
  const bytes = fs.readFileSync(file);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
};
// pngcheck's list of chunk types; it exits non-zero on any fault it finds.
const pngChunks = (file) => [...execFileSync('pngcheck', ['-v', file]).toString().matchAll(/^ {2}chunk (\w{4})/gm)]
  .map((m) => m[1]);

// 5000 x 3000 with a transparent border of 100 pixels around coloured stripes.
function borderedPng() {
  const width = 5000, height = 3000, border = 100;
  const clear = Buffer.alloc(width * 4);
  const stripes = [0, 1].map((k) => {
    const row = Buffer.alloc(width * 4);
    for (let x = border; x < width - border; x++) row.set([(x * 7) & 255, k ? 200 : 40, 90, 255], x * 4);
    return row;
  });
  return rgbaPng(width, height, (y) => (y < border || y >= height - border ? clear : stripes[(y >> 4) & 1]));
}

test('an SVG logo comes back sanitised, with its size, digest and an enlarged preview', async () => {
  const dir = tempDir();
  const file = path.join(dir, 'logo.svg');
  fs.writeFileSync(file, '<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="10" height="5">' +
    '<title>Our logo</title><rect width="10" height="5" fill="red"/></svg>');
  const engine = await started();
  const { reply, outPath, previewPath } = await checkLogo(engine, dir, file, 'svg');
  assert.equal(reply.ok, true, JSON.stringify(reply));
  assert.deepEqual(Object.keys(reply.value), ['bytes', 'format', 'height', 'sha256', 'width']);
  const logo = fs.readFileSync(outPath);
  assert.deepEqual(reply.value, { bytes: logo.length, format: 'svg', height: 5, sha256: sha256(logo), width: 10 });
  const text = logo.toString();
  assert.ok(text.startsWith('<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink"'), text);
  assert.ok(!text.includes('title') && !text.includes('Our logo'), text);
  assert.deepEqual(pngSize(previewPath), [256, 128]);
  assert.deepEqual(pngChunks(previewPath), ['IHDR', 'IDAT', 'IEND']);
  const done = await engine.log((r) => r.event === 'watermarkLogo.done');
  assert.equal(done.bytes, logo.length);
  await shutdown(engine);
});

test('a large PNG is trimmed and capped at 4096, deterministically; a cancel during decoding writes nothing', async () => {
  const dir = tempDir();
  const file = path.join(dir, 'big.png');
  fs.writeFileSync(file, borderedPng());
  const engine = await started();
  const first = await checkLogo(engine, dir, file, 'png');
  assert.equal(first.reply.ok, true, JSON.stringify(first.reply));
  const logo = fs.readFileSync(first.outPath);
  assert.deepEqual(first.reply.value, { bytes: logo.length, format: 'png', height: 2389, sha256: sha256(logo), width: 4096 });
  assert.deepEqual(pngSize(first.outPath), [4096, 2389]);
  assert.deepEqual(pngSize(first.previewPath), [256, 149]);
  assert.deepEqual(pngChunks(first.previewPath), ['IHDR', 'IDAT', 'IEND']);
  const chunks = pngChunks(first.outPath);
  assert.equal(chunks[0], 'IHDR');
  assert.equal(chunks.at(-1), 'IEND');
  assert.ok(chunks.slice(1, -1).every((c) => c === 'IDAT'), chunks.join());

  const second = await checkLogo(engine, dir, file, 'png');
  assert.equal(second.reply.value.sha256, first.reply.value.sha256);
  assert.ok(fs.readFileSync(second.outPath).equals(logo));

  const id = nextId++;
  engine.send({ id, op: 'watermarkLogo', path: file, format: 'png', outPath: path.join(dir, '.c.kestrova-0c0c0c0c.tmp'),
    previewPath: path.join(dir, '.cp.kestrova-0c0c0c0c.tmp'), previewMax: 256 });
  engine.send({ id: id + 1, op: 'cancel', target: id });
  const replies = [await engine.reply(REPLY_WAIT_MS), await engine.reply(REPLY_WAIT_MS)];
  const cancelled = replies.find((r) => r.id === id);
  assert.equal(cancelled.error.code, 'cancelled', JSON.stringify(cancelled));
  assert.ok(!fs.existsSync(path.join(dir, '.c.kestrova-0c0c0c0c.tmp')));
  assert.ok(!fs.existsSync(path.join(dir, '.cp.kestrova-0c0c0c0c.tmp')));
  await shutdown(engine);
});

test('bad logos are refused with their reason and leave no file', async () => {
  const dir = tempDir();
  const svg = (attrs, body) => `<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" ${attrs}>${body}</svg>`;
  const cases = [
    ['seven.png', 'png', Buffer.from('1234567'), 'not a PNG'],
    ['logo.svg', 'png', svg('', '<rect/>'), 'not a PNG'],
    ['sent-as-svg.png', 'svg', rgbaPng(2, 2, () => Buffer.alloc(8, 255)), 'not UTF-8'],
    ['doctype.svg', 'svg', '<!DOCTYPE svg PUBLIC "-//W3C//DTD SVG 1.1//EN" "http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd">' +
      svg('', '<rect/>'), 'not XML'],
    ['wide.svg', 'svg', svg('width="900" height="100"', '<rect width="900" height="100"/>'), 'SVG size'],
    ['outside.svg', 'svg', svg('viewBox="0 0 10 10"', '<rect x="20" y="20" width="5" height="5"/>'), 'draws nothing'],
    ['clear.svg', 'svg', svg('viewBox="0 0 10 10"', '<rect width="10" height="10" fill-opacity="0"/>'), 'draws nothing'],
    ['script.svg', 'svg', svg('', '<script>alert(1)</script><rect/>'), 'element'],
    ['remote.svg', 'svg', svg('', '<use xlink:href="http://example.com/logo.png#a"/>'), 'href'],
    ['remote-fill.svg', 'svg', svg('', '<rect fill="url(http://example.com/p#a)"/>'), 'reference'],
    ['clear.png', 'png', rgbaPng(3, 3, () => Buffer.alloc(12)), 'fully transparent'],
  ];
  const engine = await started();
  for (const [name, format, content, reason] of cases) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, content);
    const { reply } = await checkLogo(engine, dir, file, format);
    assert.deepEqual(reply.error, {
      code: 'unsupported', detail: 'logoRefused', message: `watermark logo refused: ${reason}`, scope: 'file',
    }, name);
  }
  const failed = await engine.log((r) => r.event === 'watermarkLogo.failed');
  assert.deepEqual([failed.level, failed.code, failed.detail], ['warn', 'unsupported', 'logoRefused']);
  await shutdown(engine);
  assert.deepEqual(fs.readdirSync(dir).sort(), cases.map((c) => c[0]).sort());
});

test('an existing output is never replaced, and a failed logo delivery takes its preview back', async () => {
  const dir = tempDir();
  const file = path.join(dir, 'logo.svg');
  fs.writeFileSync(file, '<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"><rect width="4" height="4"/></svg>');
  const engine = await started();
  const request = (id, outName, previewName) => engine.request({ id, op: 'watermarkLogo', path: file, format: 'svg',
    outPath: path.join(dir, outName), previewPath: path.join(dir, previewName), previewMax: 64 });

  fs.writeFileSync(path.join(dir, '.p1.kestrova-00000001.tmp'), 'mine');
  const previewExists = await request(2, '.l1.kestrova-00000001.tmp', '.p1.kestrova-00000001.tmp');
  assert.deepEqual(previewExists.error, { code: 'permission', detail: 'outputRefused', errno: 'EEXIST',
    message: 'output refused: exists', op: 'write', scope: 'file' });
  assert.ok(!fs.existsSync(path.join(dir, '.l1.kestrova-00000001.tmp')));

  fs.writeFileSync(path.join(dir, '.l2.kestrova-00000002.tmp'), 'mine');
  const logoExists = await request(3, '.l2.kestrova-00000002.tmp', '.p2.kestrova-00000002.tmp');
  assert.equal(logoExists.error.message, 'output refused: exists');
  assert.ok(!fs.existsSync(path.join(dir, '.p2.kestrova-00000002.tmp')), 'the preview made for it is gone');

  const badName = await request(4, 'logo-out.svg', '.p3.kestrova-00000003.tmp');
  assert.equal(badName.error.message, 'output refused: name');
  assert.ok(!fs.existsSync(path.join(dir, '.p3.kestrova-00000003.tmp')));
  await shutdown(engine);
  assert.equal(fs.readFileSync(path.join(dir, '.p1.kestrova-00000001.tmp'), 'utf8'), 'mine');
  assert.equal(fs.readFileSync(path.join(dir, '.l2.kestrova-00000002.tmp'), 'utf8'), 'mine');
});

// Groups g0..g(n-1), each using the one before: nested 2n deep where the
// renderer draws them, though the file is shallow.
function useChain(n, inner) {
  let defs = `<g id="g0">${inner}</g>`;
  for (let i = 1; i < n; i++) defs += `<g id="g${i}"><use xlink:href="#g${i - 1}"/></g>`;
  return { defs, top: `g${n - 1}` };
}

test('the deepest logos the checks admit render on the image thread; deeper ones are refused', async () => {
  const dir = tempDir();
  const head = '<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" width="10" height="10">';
  const full = '<rect width="10" height="10" fill="white"/>';
  let masks = `<mask id="m0">${full}</mask>`;
  for (let i = 1; i < 4; i++) masks += `<mask id="m${i}"><g mask="url(#m${i - 1})">${full}</g></mask>`;
  const masked = useChain(58, '<rect width="10" height="10" fill="red" mask="url(#m3)"/>');
  const plain = (n) => useChain(n, '<rect width="10" height="10" fill="red"/>');
  const files = {
    'masks.svg': `${head}<defs>${masks}${masked.defs}</defs><use xlink:href="#${masked.top}"/></svg>`,
    'deepest.svg': `${head}<defs>${plain(63).defs}</defs><use xlink:href="#g62"/></svg>`,
    'too-deep.svg': `${head}<defs>${plain(65).defs}</defs><use xlink:href="#g64"/></svg>`,
  };
  const engine = await started();
  const answers = {};
  for (const [name, text] of Object.entries(files)) {
    fs.writeFileSync(path.join(dir, name), text);
    const { reply } = await checkLogo(engine, dir, path.join(dir, name), 'svg', 1024);
    answers[name] = reply.ok ? [reply.value.width, reply.value.height] : reply.error.message;
  }
  assert.deepEqual(answers, {
    'masks.svg': [10, 10], 'deepest.svg': [10, 10], 'too-deep.svg': 'watermark logo refused: too deep',
  });
  await shutdown(engine);
});

// Every reason a logo may be refused for.
const REASONS = new Set([
  'over 5 MB', 'not a PNG', 'PNG header', 'PNG size', 'PNG data', 'PNG colour type', 'fully transparent',
  'not UTF-8', 'not XML', 'not SVG', 'reference expansion', 'too deep', 'too many layers', 'element',
  'too many elements', 'event attribute', 'href', 'value too long', 'path too long', 'characters', 'reference',
  'url', 'id', 'style', 'style too long', 'style comment', 'style rule', 'SVG parse', 'SVG layers', 'SVG filter',
  'SVG size', 'SVG pattern', 'SVG image or text', 'SVG render size', 'SVG render', 'draws nothing',
].map((r) => `watermark logo refused: ${r}`));

function svgFilesUnder(folder) {
  if (!fs.existsSync(folder)) return [];
  return fs.readdirSync(folder, { recursive: true }).filter((f) => f.endsWith('.svg')).map((f) => path.join(folder, f))
    .filter((f) => fs.statSync(f).isFile());
}

test('the scalable icons of the installed icon themes each give a logo or a reason', async () => {
  const icons = [...svgFilesUnder('/usr/share/icons/hicolor'), ...svgFilesUnder('/usr/share/icons/Adwaita')];
  assert.ok(icons.length >= 100, `icons found: ${icons.length} (tools/install-deps installs adwaita-icon-theme)`);
  const dir = tempDir();
  const engine = await started();
  const refused = {};
  let accepted = 0;
  for (const icon of icons) {
    const { reply, outPath, previewPath } = await checkLogo(engine, dir, icon, 'svg', 64);
    if (reply.ok) {
      accepted++;
      assert.equal(reply.value.sha256, sha256(fs.readFileSync(outPath)), icon);
      assert.ok(reply.value.width >= 1 && reply.value.height >= 1, icon);
      fs.rmSync(outPath);
      fs.rmSync(previewPath);
    } else {
      assert.ok(REASONS.has(reply.error.message), `${icon}: ${JSON.stringify(reply.error)}`);
      refused[reply.error.message] = (refused[reply.error.message] ?? 0) + 1;
    }
  }
  console.log(`icons: ${icons.length}, accepted ${accepted}, refused ${JSON.stringify(refused)}`);
  assert.equal((await engine.request({ id: 5, op: 'capabilities' })).ok, true);
  await shutdown(engine);
  assert.deepEqual(fs.readdirSync(dir), []);
});
