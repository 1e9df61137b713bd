// Times a watermarked optimize of a 1600 x 1200 photo through the engine's
// protocol, once as it is and once carrying 20 crafted Exif segments of
// 64 KB whose directories point back at each other and whose values span
// the segment (tools/crafted-exif.mjs): the metadata work on them must stay
// a small part of the optimize. Both files go through one engine, in turns,
// and the best time of each is reported with their ratio.
//
//   node bench/exif-bench.mjs [PHOTO.jpg] [BUILD_DIR] [RUNS]
//
// PHOTO defaults to the camera sample photo; it is scaled to 1600 x 1200
// with ImageMagick first. RUNS (default 3) is the number of timed runs of
// each file.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { Engine } = await import(path.join(root, 'tools/engine-driver.mjs'));
const { loopedExifSegment, withSegments } = await import(path.join(root, 'tools/crafted-exif.mjs'));

const [photoArg, buildArg, runsArg] = process.argv.slice(2);
const photo = path.resolve(photoArg || path.join(root, 'build/sample-photos/camera-4000x3000-q92.jpg'));
const buildDir = path.resolve(buildArg || path.join(root, 'build/release'));
const runs = Number(runsArg || 3);
const SEGMENTS = 20;
const MAX_RATIO = 1.5;

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-exif-bench-'));
const plain = path.join(work, 'plain.jpg');
const crafted = path.join(work, 'crafted.jpg');
execFileSync('convert', [photo, '-resize', '1600x1200!', '-strip', plain]);
const segments = Array.from({ length: SEGMENTS }, (_, i) => loopedExifSegment({ littleEndian: i % 2 === 0 }));
fs.writeFileSync(crafted, withSegments(fs.readFileSync(plain), segments));

const watermark = { kind: 'text', text: 'Kestrova', color: 'white', size: 20, opacity: 70,
  spots: { landscape: 8, portrait: 8, square: 8 } };
const engine = new Engine({ binary: path.join(buildDir, 'kestrova-engine/kestrova-engine') });
await engine.hello();
let id = 10;

async function optimizeMs(input) {
  const tempPath = path.join(work, `.${path.basename(input)}.kestrova-${(id).toString(16).padStart(8, '0')}.tmp`);
  const t0 = process.hrtime.bigint();
  const request = { id: id++, op: 'optimize', req: { inputPath: input, tempPath, watermark } };
  const reply = await engine.request(request, 600000);
  const ms = Number(process.hrtime.bigint() - t0) / 1e6;
  if (reply.value?.status !== 'optimized') throw new Error(`${path.basename(input)}: ${JSON.stringify(reply)}`);
  fs.rmSync(tempPath);
  return ms;
}

// The first optimize renders the mark into the engine's cache; it is not timed.
await optimizeMs(plain);
const best = { plain: Infinity, crafted: Infinity };
for (let i = 0; i < runs; i++) {
  best.plain = Math.min(best.plain, await optimizeMs(plain));
  best.crafted = Math.min(best.crafted, await optimizeMs(crafted));
}
await engine.request({ id: id++, op: 'shutdown' });
await engine.exit();
fs.rmSync(work, { recursive: true });

const ratio = best.crafted / best.plain;
console.log(`watermarked optimize, 1600 x 1200, best of ${runs}:`);
console.log(`  as it is:                          ${best.plain.toFixed(0).padStart(7)} ms`);
console.log(`  with ${SEGMENTS} crafted Exif segments:     ${best.crafted.toFixed(0).padStart(7)} ms`);
console.log(`  ratio ${ratio.toFixed(2)} (at most ${MAX_RATIO}: ${ratio <= MAX_RATIO ? 'yes' : 'NO'})`);
