// HEIC colour through optimize, against libheif's own RGB decode of each
// file: planes coded with the BT.709 matrix (stated by an nclx property or
// only by the stream's VUI), in video or full range, must come out as close
// to libheif as the BT.601 control does; Display P3 pictures without an ICC
// profile must carry one that makes colour-managed readers (ImageMagick
// with lcms here) show the P3 colours, on both roads.
//
// The coded pictures are made from one RGB picture by this file's own
// YCbCr conversion (H.273's weights), encoded by heif-enc from Y4M and
// wrapped with the colour property each case needs by heic-sample.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { Engine } = await import(path.join(here, '../../tools/engine-driver.mjs'));

const ENGINE = process.env.KESTROVA_ENGINE;
const SAMPLE = process.env.KESTROVA_HEIC_SAMPLE;
const PHOTOS = process.env.KESTROVA_SAMPLE_PHOTOS;
assert.ok(ENGINE && SAMPLE && PHOTOS, 'KESTROVA_ENGINE, KESTROVA_HEIC_SAMPLE and KESTROVA_SAMPLE_PHOTOS must be set');

const run = (cmd, args, input) => execFileSync(cmd, args, { input, stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe'], maxBuffer: 1 << 26 });
const installed = (tool) => { try { run('sh', ['-c', `command -v ${tool}`]); return true; } catch { return false; } };
const missing = ['heif-enc', 'heif-convert', 'convert'].filter((t) => !installed(t));
const skip = missing.length ? `not installed: ${missing.join(', ')}` : false;

const W = 256;
const H = 192;
const SRGB_ICC = '/usr/share/color/icc/sRGB.icc';
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-heic-colour-'));
const at = (name) => path.join(dir, name);
let engine;
let nextId = 10;
let rgb;  // the source picture, 8-bit RGB

// Limited- or full-range 4:2:0 planes of `rgb` with luma weights kr, kb;
// chroma is the mean of each 2 x 2 block.
function y4m(kr, kb, full) {
  const kg = 1 - kr - kb;
  const y = Buffer.alloc(W * H);
  const cb = new Float64Array(W * H);
  const cr = new Float64Array(W * H);
  for (let i = 0; i < W * H; ++i) {
    const [r, g, b] = [rgb[3 * i] / 255, rgb[3 * i + 1] / 255, rgb[3 * i + 2] / 255];
    const luma = kr * r + kg * g + kb * b;
    cb[i] = (b - luma) / (2 * (1 - kb));
    cr[i] = (r - luma) / (2 * (1 - kr));
    y[i] = Math.round(full ? 255 * luma : 16 + 219 * luma);
  }
  const chroma = (plane) => {
    const out = Buffer.alloc((W / 2) * (H / 2));
    for (let j = 0; j < H / 2; ++j) {
      for (let i = 0; i < W / 2; ++i) {
        const k = 2 * j * W + 2 * i;
        const mean = (plane[k] + plane[k + 1] + plane[k + W] + plane[k + W + 1]) / 4;
        out[j * (W / 2) + i] = Math.max(0, Math.min(255, Math.round(128 + (full ? 255 : 224) * mean)));
      }
    }
    return out;
  };
  return Buffer.concat([Buffer.from(`YUV4MPEG2 W${W} H${H} F25:1 Ip A1:1 C420jpeg\nFRAME\n`), y, chroma(cb), chroma(cr)]);
}

const BT601 = [0.299, 0.114];
const BT709 = [0.2126, 0.0722];

// heif-enc codes the Y4M planes as they are; x265 options put a colour
// description into the VUI. Without them the VUI states full range whatever
// the planes hold, and the nclx property, which wins, says what they are.
function heic(name, weights, full, { vui = [], wrap = [] } = {}) {
  fs.writeFileSync(at(`${name}.y4m`), y4m(...weights, full));
  const x265 = vui.flatMap((option) => ['-p', `x265:${option}`]);
  run('heif-enc', ['-q', '90', ...x265, at(`${name}.y4m`), '-o', at(`${name}-coded.heic`)]);
  run(SAMPLE, ['wrap', at(`${name}-coded.heic`), at(`${name}.heic`), ...wrap]);
  return at(`${name}.heic`);
}

// sRGB <-> linear, and CIE L*a*b* under D65.
const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const encoded = (c) => (c <= 0.0031308 ? 12.92 * c : 1.055 * c ** (1 / 2.4) - 0.055);
const apply = (m, v) => m.map((row) => row[0] * v[0] + row[1] * v[1] + row[2] * v[2]);
const SRGB_TO_XYZ = [[0.4124564, 0.3575761, 0.1804375], [0.2126729, 0.7151522, 0.0721750], [0.0193339, 0.1191920, 0.9503041]];
const XYZ_TO_SRGB = [[3.2404542, -1.5371385, -0.4985314], [-0.9692660, 1.8760108, 0.0415560], [0.0556434, -0.2040259, 1.0572252]];
const P3_TO_XYZ = [[0.4865709, 0.2656677, 0.1982173], [0.2289746, 0.6917385, 0.0792869], [0, 0.0451134, 1.0439444]];

function lab(r, g, b) {
  const [x, y, z] = apply(SRGB_TO_XYZ, [r, g, b].map((c) => linear(c / 255)));
  const f = (t) => (t > 216 / 24389 ? Math.cbrt(t) : (24389 / 27 * t + 16) / 116);
  const [fx, fy, fz] = [f(x / 0.95047), f(y), f(z / 1.08883)];
  return [116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)];
}

// Display P3 pixels as sRGB ones, clipped as a colour-managed reader does.
function p3_as_srgb(pixels) {
  const out = Buffer.alloc(pixels.length);
  for (let i = 0; i < pixels.length; i += 3) {
    const xyz = apply(P3_TO_XYZ, [pixels[i], pixels[i + 1], pixels[i + 2]].map((c) => linear(c / 255)));
    apply(XYZ_TO_SRGB, xyz).forEach((c, k) => { out[i + k] = Math.round(255 * encoded(Math.min(1, Math.max(0, c)))); });
  }
  return out;
}

// Pixels of a plain power curve (gamma 2.2, 2.8, or 1 for linear light) in
// sRGB's primaries, as sRGB ones.
const power_as_srgb = (gamma) => (pixels) => pixels.map((c) => Math.round(255 * encoded((c / 255) ** gamma)));

function mean_delta_e(a, b) {
  assert.equal(a.length, b.length);
  let sum = 0;
  for (let i = 0; i < a.length; i += 3) {
    const [p, q] = [lab(a[i], a[i + 1], a[i + 2]), lab(b[i], b[i + 1], b[i + 2])];
    sum += Math.hypot(p[0] - q[0], p[1] - q[1], p[2] - q[2]);
  }
  return sum / (a.length / 3);
}

// The JPEG as sRGB pixels, through its embedded profile when it has one.
const jpeg_pixels = (jpeg) => run('convert', [jpeg, '-profile', SRGB_ICC, '-depth', '8', 'rgb:-']);
// libheif's decode of the file, in the file's own RGB.
function libheif_pixels(file) {
  run('heif-convert', [file, `${file}.png`]);
  return run('convert', [`${file}.png`, '-depth', '8', 'rgb:-']);
}

before(() => {
  if (skip) return;
  // A photo above patches of saturated red, green, blue and yellow, where
  // a wrong matrix shows most.
  run('convert', [path.join(PHOTOS, 'astronaut-q95-420.jpg'), '-resize', `${W}x${H - 64}!`,
    '(', '-size', '64x64', 'xc:#e01010', 'xc:#10c020', 'xc:#1020e0', 'xc:#e0c010', '+append', ')',
    '-append', '-depth', '8', at('source.png')]);
  rgb = run('convert', [at('source.png'), '-depth', '8', 'rgb:-']);
  assert.equal(rgb.length, W * H * 3);
  engine = new Engine({ binary: ENGINE, env: { TMPDIR: dir } });
});

after(async () => {
  if (engine) {
    await engine.request({ id: 999, op: 'shutdown' });
    await engine.exit();
  }
  fs.rmSync(dir, { recursive: true, force: true });
});

async function optimize(file) {
  const name = path.basename(file);
  const out = at(`.${name}.kestrova-${(nextId++).toString(16).padStart(8, '0')}.tmp`);
  const converted = at(`.${name}.kestrova-${(nextId++).toString(16).padStart(8, '0')}-converted.tmp`);
  const reply = await engine.request({ id: nextId++, op: 'optimize', req: { inputPath: file, tempPath: out, convertedTempPath: converted } }, 120000);
  assert.equal(reply.value?.status, 'optimized', `${name}: ${JSON.stringify(reply)}`);
  return { out, detail: reply.value.detail };
}

// The description of the JPEG's ICC profile (its APP2 chunks joined), or
// undefined without one: a 'desc' tag of version 2 or a 'mluc' one of 4.
function profile_description(jpeg) {
  const bytes = fs.readFileSync(jpeg);
  const chunks = [];
  for (let at = 2; at + 4 <= bytes.length && bytes[at] === 0xff && bytes[at + 1] !== 0xda;) {
    const length = bytes.readUInt16BE(at + 2);
    if (bytes[at + 1] === 0xe2 && bytes.toString('latin1', at + 4, at + 16) === 'ICC_PROFILE\0') chunks.push(bytes.subarray(at + 18, at + 2 + length));
    at += 2 + length;
  }
  if (!chunks.length) return undefined;
  const icc = Buffer.concat(chunks);
  for (let i = 0; i < icc.readUInt32BE(128); ++i) {
    const [tag, offset] = [icc.toString('latin1', 132 + 12 * i, 136 + 12 * i), icc.readUInt32BE(136 + 12 * i)];
    if (tag !== 'desc') continue;
    if (icc.toString('latin1', offset, offset + 4) === 'desc') return icc.toString('latin1', offset + 12, offset + 12 + icc.readUInt32BE(offset + 8) - 1);
    const [length, start] = [icc.readUInt32BE(offset + 20), icc.readUInt32BE(offset + 24)];
    return icc.subarray(offset + start, offset + start + length).swap16().toString('utf16le');
  }
  return undefined;
}

test('BT.709 planes come out as close to libheif as BT.601 ones; P3, gamma and linear ones carry their profile', { skip }, async (t) => {
  await engine.hello();
  const nclx = (primaries, matrix, full, transfer = 13) => ['--nclx', `${primaries}`, `${transfer}`, `${matrix}`, full ? '1' : '0'];
  const cases = [
    // name, weights, full range, heic options, road, profile, libheif's RGB as sRGB
    ['bt601', BT601, false, { wrap: nclx(1, 6, false) }, 'heic core route', undefined, (p) => p],
    ['bt709-nclx', BT709, false, { wrap: nclx(1, 1, false) }, 'heic core route', undefined, (p) => p],
    ['bt709-nclx-full', BT709, true, { wrap: nclx(1, 1, true) }, 'heic core route', undefined, (p) => p],
    ['bt709-vui', BT709, false, { vui: ['colormatrix=bt709', 'colorprim=bt709', 'transfer=bt709', 'range=limited'] }, 'heic core route', undefined, (p) => p],
    ['p3', BT601, false, { wrap: nclx(12, 6, false) }, 'heic core route', 'Display P3', p3_as_srgb],
    ['p3-mirrored', BT601, false, { wrap: [...nclx(12, 6, false), '--imir', '0'] }, 'heic os route (core.HeicUnsupported) mirror', 'Display P3', p3_as_srgb],
    // Not the sRGB curve: a reader without the profile would decode them as sRGB.
    ['bt709-gamma22', BT601, false, { wrap: nclx(1, 6, false, 4) }, 'heic core route', 'BT.709 gamma 2.2', power_as_srgb(2.2)],
    ['unspecified-linear-mirrored', BT601, false, { wrap: [...nclx(2, 6, false, 8), '--imir', '0'] }, 'heic os route (core.HeicUnsupported) mirror', 'BT.709 linear', power_as_srgb(1)],
  ];
  const results = {};
  for (const [name, weights, full, options, road, profile, as_srgb] of cases) {
    const file = heic(name, weights, full, options);
    const { out, detail } = await optimize(file);
    assert.ok(detail.includes(road), `${name}: ${detail}`);
    assert.equal(profile_description(out), profile, name);
    results[name] = mean_delta_e(jpeg_pixels(out), as_srgb(libheif_pixels(file)));
  }
  t.diagnostic(`mean dE76 against libheif: ${Object.entries(results).map(([n, d]) => `${n} ${d.toFixed(2)}`).join(', ')}`);
  const control = results.bt601;
  assert.ok(control < 6, `the control is off by ${control}`);
  for (const [name, delta] of Object.entries(results))
    assert.ok(delta <= control + 0.4, `${name}: mean dE76 ${delta.toFixed(2)} against the control's ${control.toFixed(2)}`);
});

test('identity-matrix, PQ and HLG pictures take the system road; a file\'s own profile is kept', { skip }, async () => {
  const gbr = await optimize(heic('gbr', BT601, true, { wrap: ['--nclx', '1', '13', '0', '1'] }));
  assert.ok(gbr.detail.includes('heic os route (core.HeicUnsupported) matrix'), gbr.detail);
  // The system tool tone-maps PQ and HLG, whatever the bit depth.
  for (const transfer of ['16', '18']) {
    const hdr = await optimize(heic(`hdr-${transfer}`, BT709, false, { wrap: ['--nclx', '9', transfer, '9', '0'] }));
    assert.ok(hdr.detail.includes('heic os route (core.HeicUnsupported) transfer'), hdr.detail);
  }
  // An ICC profile beside the nclx property describes the picture: nothing
  // made from nclx is added.
  const own = await optimize(heic('p3-own-profile', BT601, false, { wrap: ['--icc', SRGB_ICC, '--nclx', '12', '13', '6', '0'] }));
  assert.ok(own.detail.includes('heic core route'), own.detail);
  assert.equal(profile_description(own.out), 'sRGB');
});
