// optimize with a watermark, as the desktop shell asks for it: the real
// engine draws a text or logo mark into the photo and recompresses it from
// its planes. Outputs are read back with ImageMagick (which applies the Exif
// orientation on its own) and djpeg, never with the engine's own decoder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { started as startEngine, shutdown, tempDir as scratch } from './engine_session.mjs';

const ENGINE = process.env.KESTROVA_ENGINE;
assert.ok(ENGINE, 'KESTROVA_ENGINE must name the built engine');
const started = () => startEngine(ENGINE);
const tempDir = () => scratch('watermark');
let nextId = 10;

// --- Photos made here: a netpbm image through cjpeg.
function writeJpeg(file, width, height, pixel, { sample = '2x2', grey = false } = {}) {
  const channels = grey ? 1 : 3;
  const head = Buffer.from(`${grey ? 'P5' : 'P6'}\n${width} ${height}\n255\n`);
  const body = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const v = pixel(x, y);
      body.set(grey ? [v[0]] : v, (y * width + x) * channels);
    }
  }
  const source = `${file}.pnm`;
  fs.writeFileSync(source, Buffer.concat([head, body]));
  execFileSync('cjpeg', ['-quality', '90', '-sample', sample, '-outfile', file, source]);
  fs.rmSync(source);
}
const black = () => [0, 0, 0];

function exiftool(file, ...args) {
  execFileSync('exiftool', ['-q', '-overwrite_original', ...args, file]);
}

// The displayed image as ImageMagick decodes it: width, height, RGB bytes.
function displayed(file) {
  const ppm = execFileSync('convert', [file, '-auto-orient', '-strip', '-depth', '8', 'ppm:-'], { maxBuffer: 1 << 28 });
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString('latin1'));
  const [width, height] = [Number(header[1]), Number(header[2])];
  return { width, height, data: ppm.subarray(header[0].length) };
}
const luma = (img, x, y) => {
  const i = (y * img.width + x) * 3;
  return Math.max(img.data[i], img.data[i + 1], img.data[i + 2]);
};
// The brightest pixel inside a rectangle, and the box of pixels above `level` anywhere.
function brightest(img, r) {
  let most = 0;
  for (let y = r.y; y < r.y + r.h; y++) for (let x = r.x; x < r.x + r.w; x++) most = Math.max(most, luma(img, x, y));
  return most;
}
function brightBox(img, level) {
  const box = { left: img.width, top: img.height, right: -1, bottom: -1 };
  for (let y = 0; y < img.height; y++) {
    for (let x = 0; x < img.width; x++) {
      if (luma(img, x, y) <= level) continue;
      box.left = Math.min(box.left, x); box.top = Math.min(box.top, y);
      box.right = Math.max(box.right, x); box.bottom = Math.max(box.bottom, y);
    }
  }
  return box;
}

const everywhere = (spot) => ({ landscape: spot, portrait: spot, square: spot });
const textMark = (text, spot = 8, extra = {}) =>
  ({ kind: 'text', text, color: 'white', size: 20, opacity: 100, spots: everywhere(spot), ...extra });

async function optimize(engine, dir, input, watermark, more = {}) {
  const id = nextId++;
  const tempPath = path.join(dir, `.${path.basename(input)}.kestrova-${id.toString(16).padStart(8, '0')}.tmp`);
  const reply = await engine.request({ id, op: 'optimize', req: { inputPath: input, tempPath, watermark, ...more } }, 60000);
  return { reply, tempPath };
}

test('a white text mark lands in its displayed spot for all eight orientations', async () => {
  const dir = tempDir();
  const engine = await started();
  for (let orientation = 1; orientation <= 8; orientation++) {
    const input = path.join(dir, `o${orientation}.jpg`);
    writeJpeg(input, 1000, 600, black);
    if (orientation !== 1) exiftool(input, '-n', `-Orientation=${orientation}`);
    const { reply, tempPath } = await optimize(engine, dir, input, textMark('Hi'));
    assert.equal(reply.ok, true, JSON.stringify(reply));
    const v = reply.value;
    assert.deepEqual(Object.keys(v.watermarked), ['h', 'w', 'x', 'y']);
    assert.equal(v.detail, 'core Best');
    assert.equal(v.resized, undefined);
    assert.deepEqual([v.width, v.height], [1000, 600]);

    const img = displayed(tempPath);
    const turned = orientation >= 5;
    assert.deepEqual([img.width, img.height], turned ? [600, 1000] : [1000, 600]);
    // Bottom right of the displayed image, 3 % of its width from both edges.
    const margin = turned ? 18 : 30;
    const mark = { x: v.watermarked.x, y: v.watermarked.y, w: v.watermarked.w, h: v.watermarked.h };
    assert.equal(mark.x + mark.w, img.width - margin, `orientation ${orientation}`);
    assert.equal(mark.y + mark.h, img.height - margin, `orientation ${orientation}`);
    assert.ok(brightest(img, mark) >= 250, `orientation ${orientation}: ink ${brightest(img, mark)}`);
    const ink = brightBox(img, 128);
    assert.ok(ink.left >= mark.x && ink.top >= mark.y && ink.right < mark.x + mark.w && ink.bottom < mark.y + mark.h,
      `orientation ${orientation}: ink ${JSON.stringify(ink)} outside ${JSON.stringify(mark)}`);
    assert.ok(luma(img, 5, 5) <= 5);
  }
  await shutdown(engine);
});

test('the reply follows the example: "Hi" on a black 1000 x 600 photo, and a marked file is marked again', async () => {
  const dir = tempDir();
  const input = path.join(dir, 'black.jpg');
  writeJpeg(input, 1000, 600, black);
  const engine = await started();
  const { reply, tempPath } = await optimize(engine, dir, input, textMark('Hi'), { verifyOutput: true });
  assert.equal(reply.ok, true, JSON.stringify(reply));
  const { x, y, w, h } = reply.value.watermarked;
  assert.deepEqual([x + w, y + h, h], [970, 570, 90]);
  assert.equal(reply.value.verified, true);
  const img = displayed(tempPath);
  assert.ok(brightest(img, { x, y, w, h }) >= 250);
  assert.ok(luma(img, 5, 5) <= 5);
  const done = await engine.log((r) => r.event === 'optimize.done');
  assert.equal(done.bytes, reply.value.bytes);

  // The engine's own output carries the product marker; a watermark still
  // changes its pixels, so it is not skipped.
  const again = await optimize(engine, dir, tempPath, textMark('Hi', 0));
  assert.equal(again.reply.value?.status, 'optimized', JSON.stringify(again.reply));
  const small = path.join(dir, 'narrow.jpg');
  writeJpeg(small, 31, 400, black);
  const skipped = await optimize(engine, dir, small, textMark('Hi'));
  assert.deepEqual(skipped.reply.value, { reason: 'tooSmall', sourceBytes: fs.statSync(small).size, status: 'skipped' });
  await shutdown(engine);
});

test('colours go through the photo ICC profile; an unusable one is reported as the fallback', async () => {
  const dir = tempDir();
  const cases = [
    ['rgb-grey-profile.jpg', {}, '/usr/share/color/icc/Gray.icc', 'core Best; watermark iccFallback'],
    ['rgb-srgb-profile.jpg', {}, '/usr/share/color/icc/sRGB.icc', 'core Best'],
    ['grey-grey-profile.jpg', { grey: true }, '/usr/share/color/icc/Gray.icc', 'core Best'],
  ];
  const engine = await started();
  for (const [name, options, profile, detail] of cases) {
    const input = path.join(dir, name);
    writeJpeg(input, 640, 480, () => [40, 60, 80], options);
    exiftool(input, `-ICC_Profile<=${profile}`);
    const { reply, tempPath } = await optimize(engine, dir, input, textMark('Hi', 4));
    assert.equal(reply.ok, true, `${name}: ${JSON.stringify(reply)}`);
    assert.equal(reply.value.detail, detail, name);
    const img = displayed(tempPath);
    assert.ok(brightest(img, { x: reply.value.watermarked.x, y: reply.value.watermarked.y,
      w: reply.value.watermarked.w, h: reply.value.watermarked.h }) >= 240, name);
    // The profile travels with the photo.
    const kept = execFileSync('exiftool', ['-b', '-ICC_Profile', tempPath]);
    assert.ok(kept.equals(fs.readFileSync(profile)), `${name}: profile kept`);
  }
  await shutdown(engine);
});

test('an odd width keeps its last column, with and without a resize', async () => {
  const dir = tempDir();
  const input = path.join(dir, 'odd.jpg');
  // Dark grey with a white band along the right edge.
  writeJpeg(input, 1001, 800, (x) => (x >= 997 ? [255, 255, 255] : [30, 30, 30]));
  // Exif sizes left behind by an editor: the output's must be its own.
  exiftool(input, '-ExifImageWidth=2002', '-ExifImageHeight=1600');
  const exifSize = (file) => {
    const tags = JSON.parse(execFileSync('exiftool', ['-j', '-n', '-ExifImageWidth', '-ExifImageHeight', file]))[0];
    return [tags.ExifImageWidth, tags.ExifImageHeight];
  };
  const engine = await started();

  const resized = await optimize(engine, dir, input, textMark('Hi', 0), { resize: { fit: 'width', px: 701 } });
  assert.equal(resized.reply.ok, true, JSON.stringify(resized.reply));
  assert.deepEqual([resized.reply.value.width, resized.reply.value.height, resized.reply.value.resized], [701, 560, true]);
  const small = displayed(resized.tempPath);
  assert.deepEqual([small.width, small.height], [701, 560]);
  assert.ok(luma(small, 700, 300) >= 200, `last column ${luma(small, 700, 300)}`);
  assert.deepEqual(exifSize(resized.tempPath), [701, 560]);

  const whole = await optimize(engine, dir, input, textMark('Hi', 0));
  assert.equal(whole.reply.ok, true, JSON.stringify(whole.reply));
  assert.equal(whole.reply.value.width, 1001);
  assert.equal('resized' in whole.reply.value, false);
  const img = displayed(whole.tempPath);
  assert.deepEqual([img.width, img.height], [1001, 800]);
  for (const y of [100, 400, 790]) {
    assert.ok(luma(img, 1000, y) >= 230, `last column at ${y}: ${luma(img, 1000, y)}`);
    assert.ok(luma(img, 990, y) <= 45, `column 990 at ${y}: ${luma(img, 990, y)}`);
  }
  // djpeg reads the patched frame as well; the Exif size matches it.
  const pnm = execFileSync('djpeg', ['-pnm', whole.tempPath], { maxBuffer: 1 << 24 });
  assert.match(pnm.subarray(0, 20).toString('latin1'), /^P6\s+1001\s+800\s/);
  assert.deepEqual(exifSize(whole.tempPath), [1001, 800]);
  await shutdown(engine);
});

test('a logo mark: the checked logo is drawn, served from the cache once read, and refused when changed', async () => {
  const dir = tempDir();
  const source = path.join(dir, 'logo.svg');
  fs.writeFileSync(source, '<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">' +
    '<rect width="40" height="20" fill="#ff0000"/></svg>');
  const engine = await started();
  const logoPath = path.join(dir, '.logo.kestrova-0000aaaa.tmp');
  const checked = await engine.request({ id: nextId++, op: 'watermarkLogo', path: source, format: 'svg', outPath: logoPath,
    previewPath: path.join(dir, '.preview.kestrova-0000aaaa.tmp'), previewMax: 64 });
  assert.equal(checked.ok, true, JSON.stringify(checked));
  const logoMark = (size) => ({ kind: 'logo', logoPath, logoFormat: 'svg', logoSha256: checked.value.sha256, size,
    opacity: 100, spots: everywhere(4) });

  const photos = ['a.jpg', 'b.jpg', 'c.jpg'].map((name) => path.join(dir, name));
  for (const photo of photos) writeJpeg(photo, 800, 600, () => [0, 0, 255]);
  const first = await optimize(engine, dir, photos[0], logoMark(20));
  assert.equal(first.reply.ok, true, JSON.stringify(first.reply));
  const { x, y, w, h } = first.reply.value.watermarked;
  assert.deepEqual([w, h], [160, 80]);
  const img = displayed(first.tempPath);
  const centre = ((y + h / 2) * img.width + x + w / 2) * 3;
  assert.ok(img.data[centre] > 230 && img.data[centre + 2] < 25, `logo colour ${[...img.data.subarray(centre, centre + 3)]}`);

  fs.rmSync(logoPath);
  const second = await optimize(engine, dir, photos[1], logoMark(20));
  assert.equal(second.reply.ok, true, `served from the cache: ${JSON.stringify(second.reply)}`);

  fs.writeFileSync(logoPath, fs.readFileSync(source));
  const changed = await optimize(engine, dir, photos[2], logoMark(25));
  assert.deepEqual(changed.reply.error, {
    code: 'io', detail: 'logoChanged', message: 'watermark logo changed', scope: 'file',
  });
  assert.ok(!fs.existsSync(changed.tempPath));
  await shutdown(engine);
});

test('Hebrew, Arabic and CJK text marks render and the output decodes', async () => {
  const dir = tempDir();
  const input = path.join(dir, 'photo.jpg');
  writeJpeg(input, 1200, 800, (x, y) => [(x >> 3) & 63, (y >> 3) & 63, 40]);
  const engine = await started();
  for (const text of ['שלום 2024', 'مرحبا بالعالم', '水印テスト', '워터마크', 'Kestrova 写真']) {
    const { reply, tempPath } = await optimize(engine, dir, input, textMark(text, 4, { size: 40 }));
    assert.equal(reply.ok, true, `${text}: ${JSON.stringify(reply)}`);
    const { x, y, w, h } = reply.value.watermarked;
    assert.ok(w > 100 && h >= 12, `${text}: ${w} x ${h}`);
    execFileSync('djpeg', ['-outfile', '/dev/null', tempPath]);
    const img = displayed(tempPath);
    assert.ok(brightest(img, { x, y, w, h }) >= 240, `${text}: no ink`);
  }
  await shutdown(engine);
});
