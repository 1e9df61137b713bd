// The embedded thumbnail of a watermarked photo, as file browsers show it
// and as anyone extracts it with `exiftool -b -ThumbnailImage`: camera-like
// JPEG and HEIC files (one for each HEIC road) whose Exif, or whose JFIF
// extension segment, carries a thumbnail of the clean picture go through
// the real engine with a large text mark. The thumbnail of each
// output must show the marked picture (SSIM against the output scaled down
// by ImageMagick), the clean one must be gone from the file, and exiftool
// must find the rest of the Exif as it was. Plain optimizes keep the
// source's thumbnail byte for byte.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { started as startEngine, shutdown, tempDir } from './engine_session.mjs';
import { loopedExifSegment, segment, withSecondDirectoryPastSegment, withSegments } from '../../tools/crafted-exif.mjs';

const ENGINE = process.env.KESTROVA_ENGINE;
const PHOTOS = process.env.KESTROVA_SAMPLE_PHOTOS;
assert.ok(ENGINE && PHOTOS, 'KESTROVA_ENGINE and KESTROVA_SAMPLE_PHOTOS must be set');

const run = (cmd, args) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'], maxBuffer: 1 << 26 });
const dir = tempDir('thumbnail');
const at = (name) => path.join(dir, name);
let engine;
let nextId = 10;

const tagNames = ['Make', 'Model', 'Orientation', 'GPSLatitude', 'GPSLongitude', 'DateTimeOriginal', 'XResolution'];
const tags = (file) => JSON.parse(run('exiftool', ['-j', '-n', ...tagNames.map((t) => `-${t}`), file]))[0];
const thumbnailOf = (file) => run('exiftool', ['-b', '-ThumbnailImage', file]);
// exiftool's complaints about the file's metadata, one per line, without
// the line that counts them.
const warnings = (file) => new Set(run('exiftool', ['-validate', '-warning', '-a', '-s3', file]).toString()
  .split('\n').filter((line) => line && line !== 'OK' && !/^\d+ Warnings?$/.test(line)));

// Luma planes as ImageMagick reads the files, optionally scaled to a size;
// no Exif orientation is applied, as Exif thumbnails are stored like the
// main picture.
function luma(file, size) {
  const scale = size ? ['-resize', `${size.width}x${size.height}!`] : [];
  return run('convert', [file, ...scale, '-colorspace', 'Rec601Luma', '-depth', '8', 'gray:-']);
}
function pixelSize(file) {
  const [width, height] = run('identify', ['-format', '%w %h', file]).toString().split(' ').map(Number);
  return { width, height };
}

// Mean SSIM over 8 x 8 windows every 4 pixels, the measure of bench/luma.
function ssim(a, b, width, height) {
  const c1 = (0.01 * 255) ** 2;
  const c2 = (0.03 * 255) ** 2;
  let total = 0;
  let windows = 0;
  for (let y = 0; y + 8 <= height; y += 4) {
    for (let x = 0; x + 8 <= width; x += 4) {
      let sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0;
      for (let j = 0; j < 8; j++) {
        for (let i = 0; i < 8; i++) {
          const va = a[(y + j) * width + x + i], vb = b[(y + j) * width + x + i];
          sa += va; sb += vb; saa += va * va; sbb += vb * vb; sab += va * vb;
        }
      }
      const ma = sa / 64, mb = sb / 64;
      const va = saa / 64 - ma * ma, vb = sbb / 64 - mb * mb, cov = sab / 64 - ma * mb;
      total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
      windows++;
    }
  }
  return total / windows;
}

before(async () => {
  // A 1600 x 1200 photo as a camera leaves it: Make, Model, orientation 6,
  // GPS, an Exif sub-directory, and a 160 x 120 thumbnail of the picture.
  run('convert', [path.join(PHOTOS, 'camera-4000x3000-q92.jpg'), '-resize', '1600x1200!', at('camera.jpg')]);
  run('convert', [at('camera.jpg'), '-resize', '160x120!', '-strip', at('clean-thumbnail.jpg')]);
  run('exiftool', ['-q', '-overwrite_original', '-Make=Kestrova-Cam', '-Model=KC-1', '-Orientation#=6',
    '-GPSLatitude=47.5', '-GPSLatitudeRef=N', '-DateTimeOriginal=2026:01:02 03:04:05', '-XResolution=300',
    '-YResolution=300', '-ResolutionUnit=inches', `-ThumbnailImage<=${at('clean-thumbnail.jpg')}`, at('camera.jpg')]);
  // The same with little-endian Exif, as many phones write it.
  fs.copyFileSync(at('camera.jpg'), at('camera-ii.jpg'));
  run('exiftool', ['-q', '-overwrite_original', '-ExifByteOrder=II', at('camera-ii.jpg')]);
  // A thumbnail directory that also names the camera and the orientation.
  fs.copyFileSync(at('camera.jpg'), at('camera-ifd1-tags.jpg'));
  run('exiftool', ['-q', '-overwrite_original', '-IFD1:Make=Thumb-Cam', '-IFD1:Model=TC-9', '-IFD1:Orientation#=6',
    at('camera-ifd1-tags.jpg')]);
  // A thumbnail directory whose entry count runs past its segment.
  fs.writeFileSync(at('camera-ifd1-overrun.jpg'), withSecondDirectoryPastSegment(fs.readFileSync(at('camera.jpg'))));
  // An older camera's file: no Exif, its only thumbnail a JFIF extension
  // (JFXX) segment holding a JPEG, right after the JFIF segment.
  run('convert', [at('camera.jpg'), '-strip', at('jfif.jpg')]);
  const jfif = fs.readFileSync(at('jfif.jpg'));
  assert.equal(jfif.toString('latin1', 6, 11), 'JFIF\0');
  const afterJfif = 4 + jfif.readUInt16BE(4);
  const jfxx = segment(0xE0, Buffer.concat([Buffer.from('JFXX\0\x10', 'latin1'), fs.readFileSync(at('clean-thumbnail.jpg'))]));
  fs.writeFileSync(at('camera-jfxx.jpg'), Buffer.concat([jfif.subarray(0, afterJfif), jfxx, jfif.subarray(afterJfif)]));
  // heif-enc carries the JPEG's Exif, thumbnail included, into the HEIC.
  run('heif-enc', ['-q', '50', '-p', 'preset=ultrafast', at('camera.jpg'), '-o', at('camera.heic')]);
  // 4:4:4, which the engine's decoder leaves to the system tool.
  run('heif-enc', ['-q', '50', '-p', 'preset=ultrafast', '-p', 'chroma=444', at('camera.jpg'), '-o', at('camera-444.heic')]);
  engine = await startEngine(ENGINE);
});

after(() => fs.rmSync(dir, { recursive: true, force: true }));

const mark = { kind: 'text', text: 'KESTROVA', color: 'white', size: 50, opacity: 100,
  spots: { landscape: 4, portrait: 4, square: 4 } };

async function optimize(input, watermark) {
  const id = nextId++;
  const hidden = (suffix) => at(`.${path.basename(input)}.kestrova-${id.toString(16).padStart(8, '0')}${suffix}.tmp`);
  const tempPath = hidden('');
  const req = { inputPath: input, tempPath, convertedTempPath: hidden('-converted'), ...(watermark ? { watermark } : {}) };
  const reply = await engine.request({ id, op: 'optimize', req }, 120000);
  assert.equal(reply.value?.status, 'optimized', JSON.stringify(reply));
  return { out: tempPath, value: reply.value };
}

// The thumbnail is the marked picture, small, as Exif wants it, and nothing
// of the clean one is left in the file.
function checkMarkedThumbnail(out, source) {
  const thumbnail = thumbnailOf(out);
  assert.ok(thumbnail.length > 0, 'the thumbnail is made again, not dropped');
  assert.equal(fs.readFileSync(out).indexOf(fs.readFileSync(at('clean-thumbnail.jpg')).subarray(0, 512)), -1,
    'the clean thumbnail is gone from the file');
  const file = `${out}.thumbnail.jpg`;
  fs.writeFileSync(file, thumbnail);
  const info = JSON.parse(run('exiftool', ['-j', '-n', '-ImageWidth', '-ImageHeight', '-EncodingProcess',
    '-YCbCrSubSampling', '-JFIFVersion', '-ColorComponents', file]))[0];
  // Stored orientation: the output's 1600 x 1200, not the displayed 1200 x 1600.
  assert.deepEqual([info.ImageWidth, info.ImageHeight], [160, 120]);
  assert.equal(info.EncodingProcess, 0, 'baseline');
  assert.equal(info.YCbCrSubSampling, '2 2');
  assert.equal(info.ColorComponents, 3);
  assert.equal(info.JFIFVersion, undefined, 'a bare JPEG, as Exif carries it');

  const size = pixelSize(file);
  const small = luma(file);
  const marked = luma(out, size);
  const clean = luma(source, size);
  const score = ssim(small, marked, size.width, size.height);
  assert.ok(score >= 0.9, `SSIM against the marked output ${score}`);
  // The check has teeth: where the mark shows at this size, the thumbnail
  // is the marked picture and far from the clean one.
  let shown = 0, fromMarked = 0, fromClean = 0;
  for (let i = 0; i < small.length; i++) {
    if (Math.abs(marked[i] - clean[i]) <= 32) continue;
    shown++;
    fromMarked += Math.abs(small[i] - marked[i]);
    fromClean += Math.abs(small[i] - clean[i]);
  }
  assert.ok(shown >= small.length / 100, `the mark covers ${shown} of ${small.length} thumbnail pixels`);
  assert.ok(fromMarked * 4 < fromClean, `differences where the mark is: ${fromMarked / shown} from the marked ` +
    `picture, ${fromClean / shown} from the clean one`);
}

function checkExifKept(out, expected, source) {
  assert.deepEqual(tags(out), { ...expected, SourceFile: out });
  const added = [...warnings(out)].filter((w) => !warnings(source).has(w));
  assert.deepEqual(added, [], 'exiftool -validate finds no new fault');
}

test('a watermarked camera JPEG carries a thumbnail of the marked picture, in both byte orders', async () => {
  for (const name of ['camera.jpg', 'camera-ii.jpg']) {
    const source = at(name);
    const { out } = await optimize(source, mark);
    checkMarkedThumbnail(out, source);
    const expected = tags(source);
    delete expected.SourceFile;
    checkExifKept(out, expected, source);
  }
});

test('a watermarked HEIC on the core road carries a thumbnail of the marked picture', async () => {
  const heic = at('camera.heic');
  const { out, value } = await optimize(heic, mark);
  assert.match(value.detail, /heic core route/);
  // The engine's decoder shows the HEIC as stored; its Exif orientation is
  // rewritten from the file's rotation (none), as in a plain optimize.
  const plain = await optimize(heic);
  const expected = tags(plain.out);
  delete expected.SourceFile;
  assert.equal(expected.Make, 'Kestrova-Cam');
  assert.equal(expected.GPSLatitude, 47.5);
  checkMarkedThumbnail(out, plain.out);
  checkExifKept(out, expected, plain.out);
});

test('a watermarked HEIC on the system road carries a thumbnail of the marked picture', async () => {
  const heic = at('camera-444.heic');
  const { out, value } = await optimize(heic, mark);
  assert.match(value.detail, /heic os route \(core.HeicUnsupported\) decoder/);
  const plain = await optimize(heic);
  const expected = tags(plain.out);
  delete expected.SourceFile;
  assert.equal(expected.Make, 'Kestrova-Cam');
  checkMarkedThumbnail(out, plain.out);
  checkExifKept(out, expected, plain.out);
});

test('a thumbnail directory that cannot be read leaves none of its thumbnail behind', async () => {
  const source = at('camera-ifd1-overrun.jpg');
  const { out } = await optimize(source, mark);
  checkMarkedThumbnail(out, source);
  assert.equal(fs.readFileSync(out).indexOf(fs.readFileSync(at('clean-thumbnail.jpg'))), -1);
  const expected = tags(source);
  delete expected.SourceFile;
  checkExifKept(out, expected, source);
});

test('a JFIF extension thumbnail, the file\'s only one, shows the marked picture', async () => {
  const source = at('camera-jfxx.jpg');
  assert.ok(thumbnailOf(source).equals(fs.readFileSync(at('clean-thumbnail.jpg'))), 'exiftool reads the fixture');
  const { out } = await optimize(source, mark);
  checkMarkedThumbnail(out, source);
  assert.equal(fs.readFileSync(out).indexOf(fs.readFileSync(at('clean-thumbnail.jpg'))), -1);
  const added = [...warnings(out)].filter((w) => !warnings(source).has(w));
  assert.deepEqual(added, [], 'exiftool -validate finds no new fault');
});

test('the new thumbnail directory keeps what the old one said of the camera and the orientation', async () => {
  const source = at('camera-ifd1-tags.jpg');
  const ifd1 = (file) => JSON.parse(run('exiftool', ['-j', '-n', '-IFD1:all', file]))[0];
  const before = ifd1(source);
  assert.deepEqual([before.Make, before.Model, before.Orientation], ['Thumb-Cam', 'TC-9', 6]);
  const { out } = await optimize(source, mark);
  checkMarkedThumbnail(out, source);
  const after = ifd1(out);
  for (const key of ['Make', 'Model', 'Orientation', 'XResolution', 'YResolution', 'ResolutionUnit'])
    assert.equal(after[key], before[key], key);
  const expected = tags(source);
  delete expected.SourceFile;
  checkExifKept(out, expected, source);
});

// Twenty 64 KB Exif segments whose directories all lead back to IFD0 and
// whose values span the segment: their metadata work once took tens of
// seconds with the cancel unheard. The photo's own watermarked optimize is
// timed first; the cancel goes out well after that time, while such work
// would still be running.
test('a cancel during the metadata work of crafted Exif segments is answered within a second', async () => {
  const crafted = at('crafted.jpg');
  const segments = Array.from({ length: 20 }, (_, i) => loopedExifSegment({ littleEndian: i % 2 === 0 }));
  fs.writeFileSync(crafted, withSegments(fs.readFileSync(at('camera.jpg')), segments));
  const t0 = Date.now();
  await optimize(at('camera.jpg'), mark);
  const plainMs = Date.now() - t0;

  const id = nextId++;
  const tempPath = at(`.crafted.jpg.kestrova-${id.toString(16).padStart(8, '0')}.tmp`);
  engine.send({ id, op: 'optimize', req: { inputPath: crafted, tempPath, watermark: mark } });
  await new Promise((resolve) => setTimeout(resolve, 2 * plainMs + 100));
  const cancelAt = Date.now();
  engine.send({ id: id + 1, op: 'cancel', target: id });
  const replies = new Map();
  while (!replies.has(id)) {
    const wait = Math.max(1, cancelAt + 1000 - Date.now());
    const r = await engine.reply(wait).catch(() => null);
    assert.ok(r, `no answer within a second of the cancel (sent ${2 * plainMs + 100} ms after the request)`);
    replies.set(r.id, r);
  }
  const reply = replies.get(id);
  const cancel = replies.get(id + 1) ?? await engine.reply();
  assert.equal(cancel.id, id + 1);
  assert.equal(cancel.ok, true, JSON.stringify(cancel));
  // Either the cancel was heard, or the job had ended already and its answer came first.
  if (reply.ok) {
    assert.equal(reply.value.status, 'optimized', JSON.stringify(reply));
    assert.equal(cancel.value.cancelled, false);
  } else {
    assert.equal(reply.error.code, 'cancelled', JSON.stringify(reply));
    assert.ok(!fs.existsSync(tempPath), 'a cancelled job leaves no output');
  }
});

test('plain optimizes keep the source\'s thumbnail byte for byte', async () => {
  const clean = fs.readFileSync(at('clean-thumbnail.jpg'));
  const { out } = await optimize(at('camera.jpg'));
  assert.ok(thumbnailOf(out).equals(clean));
  const heic = await optimize(at('camera.heic'));
  assert.ok(thumbnailOf(heic.out).equals(clean));
  await shutdown(engine);
});
