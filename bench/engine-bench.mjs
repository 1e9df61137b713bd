// Drives kestrova-engine over a folder of JPEG photos the way the desktop
// shell does (one engine, one optimize at a time) and reports per file and
// in total: time, megapixels per second, output/input bytes, luma SSIM of
// the output against the input, and the engine's peak resident memory. It
// runs twice: plain, then with a text watermark on every photo.
//
//   node bench/engine-bench.mjs FOLDER [build/release]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { Engine } = await import(path.join(root, 'tools/engine-driver.mjs'));
const [folderArg, buildArg] = process.argv.slice(2);
if (!folderArg) {
  console.error('usage: node bench/engine-bench.mjs FOLDER [BUILD_DIR]');
  process.exit(64);
}
// The engine takes absolute paths only.
const folder = path.resolve(folderArg);
const buildDir = path.resolve(buildArg ?? path.join(root, 'build/release'));
const engineBinary = path.join(buildDir, 'kestrova-engine/kestrova-engine');
const ssimTool = path.join(buildDir, 'bench/jpeg-ssim');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-bench-'));
const photos = fs.readdirSync(folder).filter((n) => n.toLowerCase().endsWith('.jpg')).sort();

// One engine per run, so that each run's peak memory is its own.
async function run(label, watermark) {
  const engine = new Engine({ binary: engineBinary });
  await engine.hello();
  let id = 10, totalMp = 0, totalMs = 0, totalIn = 0, totalOut = 0, peak = 0;
  const ssims = [];
  console.log(`== ${label}`);
  console.log('file'.padEnd(36), 'MP'.padStart(7), 'ms'.padStart(8), 'MP/s'.padStart(8), 'ratio'.padStart(7), 'SSIM'.padStart(7), 'status');
  for (const name of photos) {
    const input = path.join(folder, name);
    const output = path.join(work, `.${name}.kestrova-${(id).toString(16).padStart(8, '0')}.tmp`);
    const probe = await engine.request({ id: id++, op: 'probe', path: input });
    const mp = probe.value?.megapixels ?? 0;
    const t0 = process.hrtime.bigint();
    const reply = await engine.request({ id: id++, op: 'optimize', req: { inputPath: input, tempPath: output, watermark } }, 120000);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    // Only the image thread's replies carry a footprint and have a log record.
    if (reply.footprintBytes !== undefined) {
      const log = await engine.log((r) => r.event === 'optimize.done' || r.event === 'optimize.failed');
      peak = Math.max(peak, log.rssBytes ?? 0);
    }
    const status = reply.ok ? reply.value.status : `${reply.error.code}: ${reply.error.message}`;
    let ratio = 1, ssim = NaN;
    if (reply.ok && reply.value.status === 'optimized') {
      ratio = reply.value.bytes / reply.value.sourceBytes;
      ssim = Number(execFileSync(ssimTool, [input, output]).toString());
      totalMp += mp; totalMs += ms; totalIn += reply.value.sourceBytes; totalOut += reply.value.bytes;
      ssims.push(ssim);
      fs.rmSync(output);
    }
    console.log(name.padEnd(36), mp.toFixed(2).padStart(7), ms.toFixed(0).padStart(8), (mp / (ms / 1000)).toFixed(2).padStart(8),
      ratio.toFixed(3).padStart(7), (Number.isNaN(ssim) ? '-' : ssim.toFixed(4)).padStart(7), status);
  }
  await engine.request({ id: id++, op: 'shutdown' });
  if (totalMs > 0) {
    console.log(`total: ${totalMp.toFixed(2)} MP in ${(totalMs / 1000).toFixed(2)} s = ${(totalMp / (totalMs / 1000)).toFixed(2)} MP/s; ` +
      `bytes ${totalIn} -> ${totalOut} (ratio ${(totalOut / totalIn).toFixed(3)}); SSIM ${Math.min(...ssims).toFixed(4)}..${Math.max(...ssims).toFixed(4)}`);
    console.log(`engine peak resident memory ${(peak / 1048576).toFixed(1)} MiB`);
  }
}

await run('plain', undefined);
// A text mark on every photo: the planar route (decode, RGB, mark, encode).
await run('watermark', { kind: 'text', text: 'Kestrova', color: 'white', size: 20, opacity: 70,
  spots: { landscape: 8, portrait: 8, square: 8 } });
fs.rmSync(work, { recursive: true });
