// HEIC photos through the engine's protocol, as the desktop shell sends
// them: a 12-megapixel file made by Debian's heif-enc, phone-like grids of
// 48 tiles (rotated, mirrored, with a thumbnail, Exif and an ICC profile,
// one with a tile cut short, one with a tile zeroed, ones whose items
// disagree) that heic-sample wraps from heif-enc's tiles, grids of the
// committed fixture's four tiles, and grids that name four tiles over and
// over into huge canvases.
// The engine's own decoder takes what it can (the core road); the rest goes
// through the system tool. libheif's heif-convert and exiftool are the
// independent readers the results are checked against.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { Engine } = await import(path.join(here, '../../tools/engine-driver.mjs'));

const ENGINE = process.env.KESTROVA_ENGINE;
const SAMPLE = process.env.KESTROVA_HEIC_SAMPLE;
const PHOTOS = process.env.KESTROVA_SAMPLE_PHOTOS;
assert.ok(ENGINE && SAMPLE && PHOTOS, 'KESTROVA_ENGINE, KESTROVA_HEIC_SAMPLE and KESTROVA_SAMPLE_PHOTOS must be set');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-heic-'));
const files = path.join(dir, 'files');
let engine;
let nextId = 10;

const run = (cmd, args) => execFileSync(cmd, args, { stdio: ['ignore', 'pipe', 'pipe'] });
const exif = (file, ...tags) => JSON.parse(run('exiftool', ['-j', '-n', ...tags.map((t) => `-${t}`), file]))[0];
const hidden = (name, suffix = '') => path.join(dir, `.${name}.kestrova-${(nextId++).toString(16).padStart(8, '0')}${suffix}.tmp`);

// Both images as 64 x 64 grey thumbnails, the first as shown (its Exif
// orientation applied; heif-convert's output, the second, carries the
// camera's orientation tag although its pixels are already turned): a wrong
// turn or mirror, or a damaged tile, differs by far more than the two
// decoders and JPEG coding do.
function difference(a, b) {
  const small = (f, orient) => run('convert', ['-define', 'jpeg:size=256x256', f, ...(orient ? ['-auto-orient'] : []),
    '-resize', '64x64!', '-colorspace', 'Gray', '-depth', '8', 'gray:-']);
  const [x, y] = [small(a, true), small(b, false)];
  let sum = 0;
  for (let i = 0; i < x.length; ++i) sum += Math.abs(x[i] - y[i]);
  return sum / x.length;
}

// What libheif shows for the file: rotation, mirror and crop applied.
function displayed(heic) {
  const jpeg = `${heic}.jpg`;
  if (!fs.existsSync(jpeg)) run('heif-convert', ['-q', '95', heic, jpeg]);
  return jpeg;
}

before(() => {
  fs.mkdirSync(files);
  const at = (name) => path.join(files, name);
  // A camera-sized photo with a camera's Exif, orientation 6 included: HEIF
  // readers go by the file's rotation property alone, so it must not turn
  // the JPEG.
  run('convert', [path.join(PHOTOS, 'camera-4000x3000-q92.jpg'), '-resize', '4032x3024!', at('photo.jpg')]);
  run('exiftool', ['-q', '-overwrite_original', '-Make=Kestrova-Phone', '-Model=HEIC-1', '-Orientation#=6',
    '-GPSLatitude=47.5', '-GPSLatitudeRef=N', at('photo.jpg')]);
  run('heif-enc', ['-q', '50', '-p', 'preset=ultrafast', at('photo.jpg'), '-o', at('photo.heic')]);

  // 48 tiles of 512 x 512 for a 4032 x 3024 grid, and a thumbnail.
  run('convert', [path.join(PHOTOS, 'camera-4000x3000-q92.jpg'), '-strip', '-resize', '4096x3072!',
    '-crop', '512x512', '+repage', at('tile-%02d.png')]);
  const tiles = fs.readdirSync(files).filter((f) => f.startsWith('tile-')).sort().map(at);
  run('heif-enc', ['-q', '40', '-p', 'preset=ultrafast', ...tiles, '-o', at('tiles.heic')]);
  run('convert', [at('photo.jpg'), '-resize', '320x240!', at('thumb.jpg')]);
  run('heif-enc', ['-q', '40', '-p', 'preset=ultrafast', at('thumb.jpg'), '-o', at('thumb.heic')]);
  const grid = (name, ...options) => run(SAMPLE, ['grid', at('tiles.heic'), '8', '6', '4032', '3024', at(name),
    '--thumb', at('thumb.heic'), '--exif-from', at('photo.heic'), '--icc', '/usr/share/color/icc/sRGB.icc', ...options]);
  grid('rotated.heic', '--irot', '1');
  grid('mirrored.heic', '--imir', '0');
  grid('mirrored-tile.heic', '--tile-imir', '13');
  grid('cut-tile.heic', '--cut-tile', '13');
  grid('zeroed-tile.heic', '--zero-tile', '20');
  grid('plain-grid.heic');
  // Items that disagree. The tiles' shared ispe with one byte flipped, as
  // phone photos were found (512 wide becomes 767): the grid and the tiles'
  // coded size still fix the picture. Then damage that leaves it unknown: a
  // tile left out of the grid's list, and outputs the 8 x 6 tiles do not
  // make (wider than they reach, or so narrow that a column lies outside).
  grid('tile-ispe-767.heic', '--tile-ispe', '767', '512');
  grid('tile-ispe-767-mirrored.heic', '--tile-ispe', '767', '512', '--imir', '0');
  grid('tile-left-out.heic', '--drop-tile', '20');
  run(SAMPLE, ['grid', at('tiles.heic'), '8', '6', '4500', '3024', at('wider-than-tiles.heic')]);
  run(SAMPLE, ['grid', at('tiles.heic'), '8', '6', '3500', '3024', at('column-outside.heic')]);
  // The committed fixture's four 128 x 128 tiles as a 2 x 2 grid, intact
  // and with their ispe changed by one byte (128 becomes 384 or 255).
  const fixtureTiles = path.join(here, 'fixtures', 'tiles-2x2.heic');
  const fixtureGrid = (name, ...options) => run(SAMPLE, ['grid', fixtureTiles, '2', '2', '256', '256', at(name), ...options]);
  fixtureGrid('fixture-grid.heic');
  fixtureGrid('fixture-grid-ispe-384.heic', '--tile-ispe', '384', '128');
  fixtureGrid('fixture-grid-ispe-255.heic', '--tile-ispe', '128', '255');
  // Four tiles named over and over: 44 x 44 cells of 22,480 x 22,480
  // (505 megapixels, within the limit), and a strip of 138 x 1 cells of
  // 70,400 x 512, wider than any JPEG.
  run('heif-enc', ['-q', '40', '-p', 'preset=ultrafast', ...tiles.slice(0, 4), '-o', at('four-tiles.heic')]);
  run(SAMPLE, ['grid', at('four-tiles.heic'), '44', '44', '22480', '22480', at('repeated-505mp.heic'), '--repeat']);
  run(SAMPLE, ['grid', at('four-tiles.heic'), '138', '1', '70400', '512', at('strip-70400.heic'), '--repeat']);
  engine = new Engine({ binary: ENGINE, env: { TMPDIR: dir } });
});

after(async () => {
  if (engine) {
    await engine.request({ id: 999, op: 'shutdown' });
    await engine.exit();
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

const request = (req, timeout = 120000) => engine.request({ id: nextId++, ...req }, timeout);

test('probe of a 4032 x 3024 HEIC plans it from its boxes', async () => {
  await engine.hello();
  const heic = path.join(files, 'photo.heic');
  const probe = await request({ op: 'probe', path: heic });
  assert.deepEqual(probe.value, {
    bytes: fs.statSync(heic).size, format: 'heic', hasKestrovaMarker: false, height: 3024,
    megapixels: 12.192768, memoryEstimateBytes: 182891520, width: 4032,
  });
  // A grid's size is its descriptor's: the rotation is not applied here.
  const grid = await request({ op: 'probe', path: path.join(files, 'rotated.heic') });
  assert.deepEqual([grid.value.width, grid.value.height], [4032, 3024]);
});

test('optimize decodes a HEIC with the engine\'s decoder and keeps the Exif and the displayed orientation', async () => {
  // Orientation 6 in the camera's Exif does not turn the picture: HEIF
  // readers go by the file's rotation property alone, so the JPEG gets 1.
  const heic = path.join(files, 'photo.heic');
  const out = hidden('photo.heic');
  const converted = hidden('photo.heic', '-converted');
  const reply = await request({ op: 'optimize', req: { inputPath: heic, tempPath: out, convertedTempPath: converted, verifyOutput: true } });
  assert.equal(reply.value?.status, 'optimized', JSON.stringify(reply));
  assert.equal(reply.value.detail, 'core Best; heic core route; heic orientation replaced');
  assert.equal(reply.value.verified, true);
  assert.deepEqual([reply.value.width, reply.value.height], [4032, 3024]);
  assert.equal(reply.value.sourceBytes, fs.statSync(heic).size);
  assert.equal(reply.value.bytes, fs.statSync(out).size);
  assert.ok(!fs.existsSync(converted), 'the core road converts nothing through the system tool');
  run('djpeg', ['-outfile', '/dev/null', out]);  // decodes, or throws
  const tags = exif(out, 'Make', 'Model', 'GPSLatitude', 'Orientation');
  assert.equal(tags.Make, 'Kestrova-Phone');
  assert.equal(tags.Model, 'HEIC-1');
  assert.equal(tags.GPSLatitude, 47.5);
  assert.equal(tags.Orientation, 1);
  assert.ok(difference(out, displayed(heic)) < 4);
});

test('phone grids: the core road shows the rotation through Exif, mirrored files take the system road', async () => {
  const cases = [
    ['plain-grid.heic', 'core Best; heic core route; heic orientation replaced', 1],
    ['rotated.heic', 'core Best; heic core route; heic orientation replaced', 8],
    ['mirrored.heic', 'core Best; heic os route (core.HeicUnsupported) mirror', undefined],
    ['mirrored-tile.heic', 'core Best; heic os route (core.HeicUnsupported) mirror', undefined],
  ];
  for (const [name, detail, orientation] of cases) {
    const heic = path.join(files, name);
    const out = hidden(name);
    const reply = await request({ op: 'optimize', req: { inputPath: heic, tempPath: out, convertedTempPath: hidden(name, '-converted') } });
    assert.equal(reply.value?.detail, detail, `${name}: ${JSON.stringify(reply)}`);
    const diff = difference(out, displayed(heic));
    assert.ok(diff < 4, `${name} differs from heif-convert by ${diff}`);
    const tags = exif(out, 'Make', 'ProfileDescription', 'Orientation');
    assert.equal(tags.Make, 'Kestrova-Phone');
    assert.equal(tags.ProfileDescription, 'sRGB');
    if (orientation !== undefined) assert.equal(tags.Orientation, orientation, name);
  }
  // The check has teeth: the rotated picture is far from the unrotated one.
  assert.ok(difference(displayed(path.join(files, 'rotated.heic')), path.join(files, 'photo.jpg')) > 10);
  assert.ok(difference(displayed(path.join(files, 'mirrored.heic')), path.join(files, 'photo.jpg')) > 10);

  // The system road alone needs convertedTempPath.
  const missing = await request({ op: 'optimize', req: { inputPath: path.join(files, 'mirrored.heic'), tempPath: hidden('mirrored.heic') } });
  assert.deepEqual(missing.error, { code: 'io', message: 'HEIC needs convertedTempPath', scope: 'file' });
});

const CORRUPT = { code: 'corrupt', coreCode: 'core.Corrupt', message: 'the core could not read the image', scope: 'file' };

// The corrupt-file error, with nothing written: neither the JPEG nor the
// converted file that only the system tool makes.
async function assertRefusedAsCorrupt(name) {
  const out = hidden(name);
  const converted = hidden(name, '-converted');
  const reply = await request({ op: 'optimize', req: { inputPath: path.join(files, name), tempPath: out, convertedTempPath: converted } });
  assert.deepEqual(reply.error, CORRUPT, `${name}: ${JSON.stringify(reply)}`);
  assert.ok(!fs.existsSync(out), name);
  assert.ok(!fs.existsSync(converted), name);
}

test('a grid with one tile damaged is refused as corrupt, on no road, and the engine goes on', async () => {
  // The engine's decoder finds the damage (lost coding tree units, or no
  // picture at all): the system tool, which would show made-up blocks, is
  // never asked, and nothing is written.
  for (const name of ['cut-tile.heic', 'zeroed-tile.heic']) await assertRefusedAsCorrupt(name);
  // The engine is still there and decodes the same grid undamaged.
  const heic = path.join(files, 'plain-grid.heic');
  const reply = await request({ op: 'optimize', req: { inputPath: heic, tempPath: hidden('plain-grid.heic'), convertedTempPath: hidden('plain-grid.heic', '-converted') } });
  assert.equal(reply.value?.detail, 'core Best; heic core route; heic orientation replaced', JSON.stringify(reply));
});

// The system tool draws a grid by its tiles' ispe: with one byte of it
// flipped, libheif leaves black bands between the tiles and says nothing.
test('grids whose tiles\' ispe is wrong show the intact picture, through the engine\'s decoder', async () => {
  const cases = [
    ['tile-ispe-767.heic', 'plain-grid.heic', 'core Best; heic core route; heic orientation replaced'],
    ['fixture-grid-ispe-384.heic', 'fixture-grid.heic', 'core Best; heic core route'],
    ['fixture-grid-ispe-255.heic', 'fixture-grid.heic', 'core Best; heic core route'],
  ];
  for (const [name, intactName, detail] of cases) {
    const optimized = async (file) => {
      const out = hidden(file);
      const converted = hidden(file, '-converted');
      const reply = await request({ op: 'optimize', req: { inputPath: path.join(files, file), tempPath: out, convertedTempPath: converted } });
      assert.equal(reply.value?.detail, detail, `${file}: ${JSON.stringify(reply)}`);
      assert.ok(!fs.existsSync(converted), `${file}: the system tool converted it`);
      return out;
    };
    const intact = await optimized(intactName);
    const damaged = await optimized(name);
    assert.ok(fs.readFileSync(damaged).equals(fs.readFileSync(intact)), `${name} is not the intact file's JPEG`);
    const diff = difference(damaged, displayed(path.join(files, intactName)));
    assert.ok(diff < 4, `${name} differs from heif-convert's picture of the intact file by ${diff}`);
  }
  // The check has teeth: libheif's picture of the damaged file is far off.
  const garbled = difference(displayed(path.join(files, 'tile-ispe-767.heic')), displayed(path.join(files, 'plain-grid.heic')));
  assert.ok(garbled > 10, `libheif's pictures differ by only ${garbled}`);
});

test('grids whose items disagree beyond telling the picture are corrupt, and the system tool is never asked', async () => {
  for (const name of ['tile-ispe-767-mirrored.heic', 'tile-left-out.heic', 'wider-than-tiles.heic', 'column-outside.heic'])
    await assertRefusedAsCorrupt(name);
});

test('the preview of a grid whose items disagree is refused, its probe tells the grid\'s size', async () => {
  // The preview has only the system tool: even a picture the engine's
  // decoder lays out right would come back from it garbled.
  for (const name of ['tile-ispe-767.heic', 'wider-than-tiles.heic']) {
    const out = hidden(name, '-preview');
    const reply = await request({ op: 'preview', path: path.join(files, name), maxEdge: 400, outPath: out });
    assert.deepEqual(reply.error, CORRUPT, `${name}: ${JSON.stringify(reply)}`);
    assert.ok(!fs.existsSync(out), name);
  }
  const probe = await request({ op: 'probe', path: path.join(files, 'tile-ispe-767.heic') });
  assert.deepEqual([probe.value?.format, probe.value?.width, probe.value?.height], ['heic', 4032, 3024], JSON.stringify(probe));
});

test('preview of a HEIC is the system tool\'s conversion at the asked size', async () => {
  const out = hidden('rotated.heic', '-preview');
  const reply = await request({ op: 'preview', path: path.join(files, 'rotated.heic'), maxEdge: 400, outPath: out });
  assert.deepEqual(reply.value, { bytes: fs.statSync(out).size, height: 400, width: 300 });
  assert.ok(difference(out, displayed(path.join(files, 'rotated.heic'))) < 4);
});

// The decode asks the cancel between tiles, so a cancel waits for the tile
// in hand: about 20 ms in the release build. Under AddressSanitizer a tile
// takes half a second on an idle machine and seconds on a busy one, and the
// test there shows only that the cancel path is clean.
const CANCEL_BOUND_MS = process.env.KESTROVA_ENGINE_SANITIZED === '1' ? 10000 : 2000;

test('a cancel while a 505-megapixel grid decodes is answered within 2 s', async () => {
  const heic = path.join(files, 'repeated-505mp.heic');
  const out = hidden('repeated-505mp.heic');
  const id = nextId++;
  engine.send({ id, op: 'optimize', req: { inputPath: heic, tempPath: out, convertedTempPath: hidden('repeated-505mp.heic', '-converted') } });
  // The file plans and opens in milliseconds; its 1,936 tiles take seconds.
  await sleep(1500);
  const cancelId = nextId++;
  const sent = Date.now();
  engine.send({ id: cancelId, op: 'cancel', target: id });
  const replies = {};
  while (!replies[id] || !replies[cancelId]) {
    const reply = await engine.reply(60000);
    replies[reply.id] = { reply, at: Date.now() };
  }
  assert.deepEqual(replies[cancelId].reply.value, { cancelled: true }, 'the job was still running');
  assert.deepEqual(replies[id].reply.error, { code: 'cancelled', message: 'cancelled', scope: 'engine' });
  const latency = replies[id].at - sent;
  assert.ok(latency < CANCEL_BOUND_MS, `the cancelled reply came ${latency} ms after the cancel`);
  assert.ok(!fs.existsSync(out));
});

test('a grid wider than any JPEG is refused with the encoder\'s error', async () => {
  const heic = path.join(files, 'strip-70400.heic');
  const out = hidden('strip-70400.heic');
  const reply = await request({ op: 'optimize', req: { inputPath: heic, tempPath: out, convertedTempPath: hidden('strip-70400.heic', '-converted') } });
  assert.deepEqual(reply.error, { code: 'encodeFailed', coreCode: 'core.Failed', message: 'the core failed to recompress', scope: 'file' });
  assert.ok(!fs.existsSync(out));
});
