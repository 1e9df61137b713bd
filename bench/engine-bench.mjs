// Drives kestrova-engine over a folder of JPEG photos the way the desktop
// shell does and reports per file and in total: time, megapixels per second,
// output/input bytes, luma SSIM of the output against the input, and the
// peak memory of the optimize against the probe's memoryEstimateBytes.
// Every photo gets a fresh engine, so that its peak is its own: the resident
// set after hello and probe is the idle engine, the peak resident set the
// optimize's log record reports is measured above it. It runs twice: plain,
// then with a text watermark on every photo.
//
//   node bench/engine-bench.mjs FOLDER [BUILD_DIR] [LONG_SIDE]
//
// With LONG_SIDE every photo is also fitted into that long side.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const { Engine } = await import(path.join(root, 'tools/engine-driver.mjs'));
const [folderArg, buildArg, longSideArg] = process.argv.slice(2);
if (!folderArg) {
  console.error('usage: node bench/engine-bench.mjs FOLDER [BUILD_DIR] [LONG_SIDE]');
  process.exit(64);
}
// The engine takes absolute paths only.
const folder = path.resolve(folderArg);
const buildDir = path.resolve(buildArg ?? path.join(root, 'build/release'));
const longSide = longSideArg ? Number(longSideArg) : undefined;
const engineBinary = path.join(buildDir, 'kestrova-engine/kestrova-engine');
const ssimTool = path.join(buildDir, 'bench/jpeg-ssim');
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-bench-'));
const MiB = 1048576;
const photos = fs.readdirSync(folder).filter((n) => n.toLowerCase().endsWith('.jpg')).sort();

async function run(label, watermark) {
  let totalMp = 0, totalMs = 0, totalIn = 0, totalOut = 0, worst = 0;
  const ssims = [];
  console.log(`== ${label}`);
  console.log('file'.padEnd(48), 'MP'.padStart(6), 'ms'.padStart(7), 'MP/s'.padStart(6), 'ratio'.padStart(6),
    'SSIM'.padStart(6), 'peakMiB'.padStart(7), 'estMiB'.padStart(7), '/est'.padStart(5), ' status');
  for (const [index, name] of photos.entries()) {
    const input = path.join(folder, name);
    const output = path.join(work, `.${name}.kestrova-${(index + 1).toString(16).padStart(8, '0')}.tmp`);
    const engine = new Engine({ binary: engineBinary });
    await engine.hello();
    const probe = await engine.request({ id: 2, op: 'probe', path: input });
    const mp = probe.value?.megapixels ?? 0;
    const estimate = probe.value?.memoryEstimateBytes ?? 0;
    const idle = probe.footprintBytes ?? 0;
    const req = { inputPath: input, tempPath: output, watermark };
    if (longSide) req.resize = { fit: 'long', px: longSide };
    const t0 = process.hrtime.bigint();
    const reply = await engine.request({ id: 3, op: 'optimize', req }, 300000);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    // Only the image thread's replies carry a footprint and have a log record.
    let peak = 0;
    if (reply.footprintBytes !== undefined) {
      const log = await engine.log((r) => r.event === 'optimize.done' || r.event === 'optimize.failed');
      peak = Math.max(0, (log.rssBytes ?? 0) - idle);
    }
    await engine.request({ id: 4, op: 'shutdown' });
    await engine.exit();

    const status = reply.ok ? reply.value.status : `${reply.error.code}: ${reply.error.message}`;
    let ratio = 1, ssim = NaN;
    if (reply.ok && reply.value.status === 'optimized') {
      ratio = reply.value.bytes / reply.value.sourceBytes;
      if (!longSide) ssim = Number(execFileSync(ssimTool, [input, output]).toString());
      fs.rmSync(output);
      totalMp += mp; totalMs += ms; totalIn += reply.value.sourceBytes; totalOut += reply.value.bytes;
      if (!Number.isNaN(ssim)) ssims.push(ssim);
    }
    const share = estimate > 0 ? peak / estimate : NaN;
    if (mp >= 1 && share > worst) worst = share;
    console.log(name.padEnd(48), mp.toFixed(2).padStart(6), ms.toFixed(0).padStart(7), (mp / (ms / 1000)).toFixed(2).padStart(6),
      ratio.toFixed(3).padStart(6), (Number.isNaN(ssim) ? '-' : ssim.toFixed(4)).padStart(6), (peak / MiB).toFixed(1).padStart(7),
      (estimate / MiB).toFixed(1).padStart(7), share.toFixed(2).padStart(5), '', status);
  }
  if (totalMs > 0) {
    const ssimText = ssims.length ? `; SSIM ${Math.min(...ssims).toFixed(4)}..${Math.max(...ssims).toFixed(4)}` : '';
    console.log(`total: ${totalMp.toFixed(2)} MP in ${(totalMs / 1000).toFixed(2)} s = ${(totalMp / (totalMs / 1000)).toFixed(2)} MP/s; ` +
      `bytes ${totalIn} -> ${totalOut} (ratio ${(totalOut / totalIn).toFixed(3)})${ssimText}`);
    console.log(`peak memory above the idle engine, photos of 1 MP and more: at most ${worst.toFixed(2)} of the probe's estimate`);
  }
}

await run('plain', undefined);
// A text mark on every photo: the planar route (decode, RGB, mark, encode).
await run('watermark', { kind: 'text', text: 'Kestrova', color: 'white', size: 20, opacity: 70,
  spots: { landscape: 8, portrait: 8, square: 8 } });
fs.rmSync(work, { recursive: true });
