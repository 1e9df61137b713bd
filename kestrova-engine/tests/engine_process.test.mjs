// The engine as the desktop shell meets it: a real process, spoken to over
// its standard streams. Most cases run the engine over a scripted backend
// whose jobs sleep, hang, fail or crash on request (see test_backend.cpp).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { spawnEngine, started as startEngine, shutdown, tempDir as scratch } from './engine_session.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));

const ENGINE = process.env.KESTROVA_ENGINE;
const SCRIPTED = process.env.KESTROVA_ENGINE_TEST;
assert.ok(ENGINE && SCRIPTED, 'KESTROVA_ENGINE and KESTROVA_ENGINE_TEST must name the built binaries');

// Most cases run over the scripted backend.
const started = (env = {}) => startEngine(SCRIPTED, env);
const tempDir = () => scratch('process');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

test('a command line other than --protocol 1 ends the engine with 2', () => {
  const cases = [[], ['--protocol'], ['--protocol', '2'], ['--protocol', '1', 'x'], ['--protocol', '0x1']];
  for (const args of cases) {
    const r = spawnSync(ENGINE, args, { input: '', encoding: 'utf8' });
    assert.equal(r.status, 2, `args ${JSON.stringify(args)}`);
    assert.equal(r.stderr, '{"detail":"protocolMismatch","event":"worker.args","level":"error"}\n');
    assert.equal(r.stdout, '');
  }
  for (const version of ['1', '+1', '01']) {
    const r = spawnSync(ENGINE, ['--protocol', version], { input: '', encoding: 'utf8' });
    assert.equal(r.status, 0, `--protocol ${version}`);
  }
});

test('hello, capabilities and shutdown on the real engine; the scratch folder lives as long as the process', async () => {
  const tmp = tempDir();
  const engine = spawnEngine({ binary: ENGINE, env: { TMPDIR: tmp } });
  engine.send({ id: 1, op: 'hello', protocol: { min: 1, max: 1 } });
  const helloText = await engine.replyText();
  const hello = JSON.parse(helloText);
  assert.equal(hello.id, 1);
  assert.equal(hello.ok, true);
  assert.equal(typeof hello.footprintBytes, 'number');
  assert.equal(hello.value.protocol, 1);
  assert.deepEqual(hello.value.ops,
    ['hello', 'capabilities', 'probe', 'optimize', 'verify', 'preview', 'watermarkLogo', 'cancel', 'shutdown']);
  assert.deepEqual(Object.keys(hello.value.worker), ['backend', 'buildDate', 'coreVersion', 'version']);
  assert.equal(hello.value.worker.version, '0.1.0');
  assert.match(helloText, /"maxMegapixels":512\.0/);
  assert.deepEqual(Object.keys(hello), ['footprintBytes', 'id', 'ok', 'value']);

  engine.send({ id: 2, op: 'capabilities' });
  const capsText = await engine.replyText();
  assert.ok(!capsText.includes('footprintBytes'));
  assert.deepEqual(JSON.parse(capsText).value, hello.value.capabilities);

  const scratch = fs.readdirSync(tmp);
  assert.equal(scratch.length, 1);
  assert.match(scratch[0], new RegExp(`^kestrova-engine-${engine.pid}-[0-9a-f]{16}$`));
  assert.equal(fs.statSync(path.join(tmp, scratch[0])).mode & 0o777, 0o700);

  engine.send({ id: 3, op: 'shutdown' });
  assert.equal(await engine.replyText(), '{"id":3,"ok":true,"value":{}}');
  assert.equal((await engine.exit()).code, 0);
  assert.deepEqual(fs.readdirSync(tmp), []);
  const log = await engine.log((r) => r.event === 'hello');
  assert.deepEqual(log, { detail: 'kestrova-core', event: 'hello', level: 'info' });
});

test('replies and logs go to private close-on-exec descriptors; 1 and 2 point at /dev/null', async () => {
  const engine = await started();
  const fdDir = `/proc/${engine.pid}/fd`;
  assert.equal(fs.readlinkSync(`${fdDir}/1`), '/dev/null');
  assert.equal(fs.readlinkSync(`${fdDir}/2`), '/dev/null');
  // The engine's ends of its stdout and stderr streams: open descriptors
  // other than 0 to 2 that this test process did not hand down itself.
  const inherited = new Set(fs.readdirSync('/proc/self/fd').map((fd) => {
    try { return fs.readlinkSync(`/proc/self/fd/${fd}`); } catch { return ''; }
  }));
  const channels = fs.readdirSync(fdDir).map(Number)
    .filter((fd) => fd > 2 && !inherited.has(fs.readlinkSync(`${fdDir}/${fd}`)));
  assert.equal(channels.length, 2, `channels: ${channels}`);
  for (const fd of channels) {
    assert.ok(fd >= 10, `descriptor ${fd}`);
    const flags = /flags:\s*([0-7]+)/.exec(fs.readFileSync(`/proc/${engine.pid}/fdinfo/${fd}`, 'utf8'))[1];
    assert.ok(parseInt(flags, 8) & 0o2000000, `descriptor ${fd} is close-on-exec`);
  }
  await shutdown(engine);
});

test('three bad lines in a row end the engine with 4; a good line in between resets the count', async () => {
  const long = 'x'.repeat(65537) + '\n';
  const engine = spawnEngine({ binary: SCRIPTED });
  engine.send(long);
  engine.send('not json\n');
  engine.send({ id: 5, op: 'nope' }); // has an id: not a bad line
  engine.send(long);
  engine.send(long);
  engine.send('\r\n   \n'); // blank lines neither count nor reset
  engine.send(long);
  const replies = [];
  for (let r; (r = await engine.reply()) !== null;) replies.push(r);
  assert.equal((await engine.exit()).code, 4);
  assert.deepEqual(replies.map((r) => [r.id, r.error.message]), [
    [null, 'line too long'], [null, 'not JSON'], [5, 'unknown op'],
    [null, 'line too long'], [null, 'line too long'], [null, 'line too long'],
  ]);
  for (const r of replies) assert.equal(r.error.detail, 'badRequest');
  const events = engine.logs.all.map((l) => JSON.parse(l).event);
  assert.deepEqual(events, ['request.badLine', 'request.badLine', 'request.bad',
    'request.badLine', 'request.badLine', 'request.badLine']);
});

test('lines of exactly 65536 bytes are read; a carriage return does not count', async () => {
  const engine = spawnEngine({ binary: SCRIPTED });
  const base = '{"id":1,"op":"hello","protocol":{"min":1,"max":1},"pad":""}';
  const line = base.replace('"pad":""', `"pad":"${'p'.repeat(65536 - base.length)}"`);
  assert.equal(line.length, 65536);
  engine.send(line + '\r\n');
  assert.equal((await engine.reply()).ok, true);
  engine.send(line + ' \n');
  assert.equal((await engine.reply()).error.message, 'line too long');
  engine.send('{"id":9,"op":"shutdown"}'); // no line feed before the end of input
  engine.closeInput();
  assert.deepEqual(await engine.reply(), { id: 9, ok: true, value: {} });
  assert.equal((await engine.exit()).code, 0);
});

test('requests before hello are refused; a hello without 1 in its range ends the engine with 2', async () => {
  const engine = spawnEngine({ binary: SCRIPTED });
  for (const op of ['capabilities', 'cancel', 'shutdown', 'probe']) {
    const r = await engine.request({ id: 4, op, target: 1, path: '/x' });
    assert.deepEqual(r.error, { code: 'init', detail: 'helloFirst', message: 'hello first', scope: 'engine' });
  }
  assert.equal((await engine.hello()).ok, true);
  const refused = await engine.request({ id: 6, op: 'hello', protocol: { min: 2, max: 3 } });
  assert.deepEqual(refused.error,
    { code: 'init', detail: 'protocolMismatch', message: 'protocol not supported', scope: 'engine' });
  assert.equal((await engine.exit()).code, 2);
  const record = await engine.log((r) => r.event === 'hello.refused');
  assert.deepEqual(record, { detail: 'protocolMismatch', event: 'hello.refused', level: 'error' });
});

test('one image job at a time: busy, cancel of the running job, cancel of a finished one', async () => {
  const engine = await started();
  engine.send({ id: 10, op: 'probe', path: '/jobs/sleep-5000' });
  await sleep(100);
  const busy = await engine.request({ id: 11, op: 'verify', path: '/jobs/x.jpg' });
  assert.equal(busy.error.detail, 'busy');
  assert.equal(busy.error.message, 'an image operation is already running');
  assert.equal(busy.footprintBytes, undefined);

  assert.deepEqual(await engine.request({ id: 12, op: 'cancel', target: 99 }), { id: 12, ok: true, value: { cancelled: false } });
  assert.deepEqual(await engine.request({ id: 13, op: 'cancel', target: 10 }), { id: 13, ok: true, value: { cancelled: true } });
  const cancelled = await engine.reply();
  assert.equal(cancelled.id, 10);
  assert.equal(cancelled.error.code, 'cancelled');
  assert.equal(typeof cancelled.footprintBytes, 'number');
  const record = await engine.log((r) => r.event === 'probe.failed');
  assert.equal(record.level, 'info');
  assert.equal(record.code, 'cancelled');

  assert.deepEqual(await engine.request({ id: 14, op: 'cancel', target: 10 }), { id: 14, ok: true, value: { cancelled: false } });
  const probe = await engine.request({ id: 15, op: 'probe', path: '/jobs/photo.jpg' });
  assert.equal(probe.value.width, 4000);
  await shutdown(engine);
});

test('shutdown waits about 1.5 s for a job that does not stop, then exits without its reply', async () => {
  const engine = await started();
  engine.send({ id: 20, op: 'probe', path: '/jobs/stuck-4000' });
  await sleep(50);
  const t0 = Date.now();
  const reply = await engine.request({ id: 21, op: 'shutdown' });
  const waited = Date.now() - t0;
  assert.deepEqual(reply, { id: 21, ok: true, value: {} });
  // About 1.5 s; the upper bound only guards against waiting for the job.
  assert.ok(waited >= 1400 && waited < 3900, `waited ${waited} ms`);
  assert.equal((await engine.exit()).code, 0);
  assert.equal(await engine.reply(), null);
});

test('the end of input waits for the running job like shutdown', async () => {
  const engine = await started();
  engine.send({ id: 30, op: 'probe', path: '/jobs/sleep-3000' });
  engine.closeInput();
  const r = await engine.reply();
  assert.equal(r.id, 30);
  assert.equal(r.error.code, 'cancelled');
  assert.equal((await engine.exit()).code, 0);
});

test('job replies carry their values and footprint; the log names files only by salted digest', async () => {
  const engine = await started();
  const salt = '0123456789abcdefABCDEF0123456789';
  await engine.request({ id: 2, op: 'hello', protocol: { min: 1, max: 1 }, logSalt: salt });
  const probe = await engine.request({ id: 40, op: 'probe', path: '/Users/x/Photos/IMG_0001.JPG' });
  assert.deepEqual(probe.value, {
    bytes: 1234, chromaSubsampling: '4:2:0', colorSpace: 'srgb', format: 'jpeg', hasKestrovaMarker: false,
    height: 3000, megapixels: 12, memoryEstimateBytes: 180000000, progressive: false, width: 4000,
  });
  const done = await engine.log((r) => r.event === 'probe.done');
  assert.equal(done.file, 'h:66e19b08.jpg');
  assert.deepEqual(Object.keys(done), ['bytes', 'elapsedMs', 'event', 'file', 'level', 'megapixels']);

  const failed = await engine.request({ id: 41, op: 'probe', path: '/p/missing' });
  assert.deepEqual(failed.error,
    { code: 'io', errno: 'ENOENT', message: 'read failed: NotFound', op: 'read', scope: 'file' });
  const failedLog = await engine.log((r) => r.event === 'probe.failed');
  assert.equal(failedLog.level, 'warn');
  assert.equal(failedLog.errno, 'ENOENT');
  assert.equal(failedLog.code, 'io');

  assert.deepEqual((await engine.request({ id: 42, op: 'verify', path: '/p/bad.jpg' })).value, false);
  const verifyLog = await engine.log((r) => r.event === 'verify.done');
  assert.equal(verifyLog.bytes, undefined);
  assert.equal(verifyLog.megapixels, undefined);

  const preview = await engine.request({ id: 43, op: 'preview', path: '/p/a.jpg', maxEdge: 400, outPath: '/p/o.jpg' });
  assert.deepEqual(preview.value, { bytes: 100, height: 300, width: 400 });

  await engine.request({ id: 3, op: 'hello', protocol: { min: 1, max: 1 } }); // no salt: no file field
  await engine.request({ id: 44, op: 'probe', path: '/p/b.jpg' });
  assert.equal((await engine.log((r) => r.event === 'probe.done')).file, undefined);
  await shutdown(engine);
});

test('optimize: dispatch sniffs the input, verifyOutput checks the delivered file, a late cancel takes it back', async () => {
  const dir = tempDir();
  const input = path.join(dir, 'in.jpg');
  fs.writeFileSync(input, Buffer.from([0xff, 0xd8, 0xff, 0xe0, 0, 0]));
  const engine = await started({ QZ_THR: '4' });

  const missing = await engine.request({ id: 50, op: 'optimize', req: { inputPath: path.join(dir, 'none.jpg'), tempPath: path.join(dir, '.t0') } });
  assert.equal(missing.error.errno, 'ENOENT');
  assert.equal(missing.footprintBytes, undefined);

  const temp1 = path.join(dir, '.in.jpg.kestrova-00000001.tmp');
  const ok = await engine.request({ id: 51, op: 'optimize', req: { inputPath: input, tempPath: temp1, verifyOutput: true } });
  assert.equal(ok.value.status, 'optimized');
  assert.equal(ok.value.verified, true);
  const st = fs.lstatSync(temp1, { bigint: true });
  assert.deepEqual(ok.value.verifiedFile,
    { dev: String(st.dev), ino: String(st.ino), mtimeNs: String(st.mtimeNs), size: Number(st.size) });
  const done = await engine.log((r) => r.event === 'optimize.done');
  assert.equal(done.detail, 'optimized');
  assert.equal(done.threads, 4);
  assert.equal(typeof done.rssBytes, 'number');

  const temp2 = path.join(dir, '.in.jpg.kestrova-00000002-swap.tmp');
  const swapped = await engine.request({ id: 52, op: 'optimize', req: { inputPath: input, tempPath: temp2, verifyOutput: true } });
  assert.equal(swapped.ok, true);
  assert.equal(swapped.value.verified, undefined);
  assert.equal(swapped.value.verifiedFile, undefined);

  const waitInput = path.join(dir, 'wait-cancel.jpg');
  fs.copyFileSync(input, waitInput);
  const temp3 = path.join(dir, '.wait.kestrova-00000003.tmp');
  engine.send({ id: 53, op: 'optimize', req: { inputPath: waitInput, tempPath: temp3, verifyOutput: true } });
  for (let i = 0; i < 200 && !fs.existsSync(temp3); ++i) await sleep(10);
  assert.ok(fs.existsSync(temp3), 'the output was delivered');
  await engine.request({ id: 54, op: 'cancel', target: 53 });
  const cancelled = await engine.reply();
  assert.equal(cancelled.id, 53);
  assert.equal(cancelled.error.code, 'cancelled');
  assert.ok(!fs.existsSync(temp3), 'a cancelled job leaves no output behind');
  await shutdown(engine);
});

test('a crash inside a job logs worker.panic and leaves the engine answering busy', async () => {
  const engine = await started();
  engine.send({ id: 60, op: 'probe', path: '/jobs/panic' });
  await engine.log((r) => r.event === 'worker.panic');
  const busy = await engine.request({ id: 61, op: 'probe', path: '/jobs/x.jpg' });
  assert.equal(busy.error.detail, 'busy');
  assert.deepEqual((await engine.request({ id: 62, op: 'cancel', target: 60 })).value, { cancelled: true });
  const t0 = Date.now();
  await shutdown(engine);
  assert.ok(Date.now() - t0 >= 1400);
});

// The real engine over the compression core, on a sample photo.
test('the real engine optimizes, skips its own output, refuses to replace a file, and previews', async () => {
  const photos = process.env.KESTROVA_SAMPLE_PHOTOS;
  assert.ok(photos && fs.existsSync(path.join(photos, '.complete')), 'sample photos (tools/fetch-sample-photos)');
  const dir = tempDir();
  const input = path.join(dir, 'photo.jpg');
  fs.copyFileSync(path.join(photos, 'motorcycle-q95-420.jpg'), input);
  const inputSize = fs.statSync(input).size;
  const engine = spawnEngine({ binary: ENGINE });
  await engine.hello();

  const temp = path.join(dir, '.photo.jpg.kestrova-0a0b0c0d.tmp');
  const optimized = await engine.request({ id: 2, op: 'optimize', req: { inputPath: input, tempPath: temp, verifyOutput: true } });
  assert.equal(optimized.value.status, 'optimized', JSON.stringify(optimized));
  assert.equal(optimized.value.sourceBytes, inputSize);
  assert.equal(optimized.value.bytes, fs.statSync(temp).size);
  assert.ok(optimized.value.bytes < inputSize * 0.85, `${optimized.value.bytes} of ${inputSize}`);
  assert.deepEqual([optimized.value.width, optimized.value.height], [741, 500]);
  assert.equal(optimized.value.detail, 'core Best');
  assert.equal(optimized.value.verified, true);
  assert.ok(fs.readFileSync(temp).includes('Optimized by Kestrova 3.18.32.253404998-YEV 0x'));

  const again = await engine.request({ id: 3, op: 'optimize', req: { inputPath: temp, tempPath: path.join(dir, '.again.kestrova-0a0b0c0e.tmp') } });
  assert.deepEqual(again.value, { reason: 'alreadyOptimized', sourceBytes: optimized.value.bytes, status: 'skipped' });

  const before = fs.readFileSync(temp);
  const exists = await engine.request({ id: 4, op: 'optimize', req: { inputPath: input, tempPath: temp } });
  assert.equal(exists.error.message, 'output refused: exists');
  assert.equal(exists.error.errno, 'EEXIST');
  assert.ok(fs.readFileSync(temp).equals(before), 'the existing file is untouched');

  const small = path.join(dir, '.small.kestrova-0a0b0c0f.tmp');
  const resized = await engine.request({ id: 5, op: 'optimize', req: { inputPath: input, tempPath: small, resize: { fit: 'long', px: 300 } } });
  assert.deepEqual([resized.value.width, resized.value.height, resized.value.resized], [300, 202, true]);

  const link = path.join(dir, 'link.jpg');
  fs.symlinkSync(input, link);
  const linked = await engine.request({ id: 6, op: 'optimize', req: { inputPath: link, tempPath: path.join(dir, '.l.kestrova-0a0b0c10.tmp') } });
  assert.deepEqual(linked.error, { code: 'permission', detail: 'inputRefused', errno: 'ELOOP', message: 'input refused: symlink', op: 'read', scope: 'file' });
  const missing = await engine.request({ id: 7, op: 'optimize', req: { inputPath: path.join(dir, 'none.jpg'), tempPath: path.join(dir, '.m.kestrova-0a0b0c11.tmp') } });
  assert.equal(missing.error.code, 'io');
  assert.equal(missing.error.errno, 'ENOENT');

  const probe = await engine.request({ id: 8, op: 'probe', path: input });
  assert.deepEqual(probe.value, {
    bytes: inputSize, chromaSubsampling: '4:2:0', colorSpace: 'srgb', format: 'jpeg', hasKestrovaMarker: false,
    height: 500, megapixels: 0.3705, memoryEstimateBytes: 2778750, progressive: false, width: 741,
  });
  const truncated = path.join(dir, 'cut.jpg');
  fs.writeFileSync(truncated, fs.readFileSync(input).subarray(0, inputSize - 1000));
  assert.equal((await engine.request({ id: 9, op: 'verify', path: truncated })).value, false);
  assert.equal((await engine.request({ id: 10, op: 'verify', path: temp })).value, true);

  const whole = path.join(dir, '.whole.kestrova-0a0b0c12.tmp');
  const same = await engine.request({ id: 11, op: 'preview', path: input, maxEdge: 4096, outPath: whole });
  assert.deepEqual(same.value, { bytes: inputSize, height: 500, width: 741 });
  assert.ok(fs.readFileSync(whole).equals(fs.readFileSync(input)));
  const thumb = path.join(dir, '.thumb.kestrova-0a0b0c13.tmp');
  const small2 = await engine.request({ id: 12, op: 'preview', path: input, maxEdge: 200, outPath: thumb });
  assert.deepEqual([small2.value.width, small2.value.height], [200, 135]);
  assert.equal(small2.value.bytes, fs.statSync(thumb).size);
  await shutdown(engine);
  assert.deepEqual(fs.readdirSync(dir).sort(),
    ['.photo.jpg.kestrova-0a0b0c0d.tmp', '.small.kestrova-0a0b0c0f.tmp',
     '.whole.kestrova-0a0b0c12.tmp', '.thumb.kestrova-0a0b0c13.tmp', 'cut.jpg', 'link.jpg', 'photo.jpg'].sort());
});

// A JPEG made `total` bytes long by comment segments after its start marker.
function paddedTo(jpeg, total) {
  const segments = [];
  for (let room = total - jpeg.length; room > 0;) {
    let n = Math.min(room, 4 + 65533);
    if (room - n > 0 && room - n < 4) n -= 4; // no segment shorter than its marker and length
    const segment = Buffer.alloc(n);
    segment.writeUInt16BE(0xfffe, 0);
    segment.writeUInt16BE(n - 2, 2);
    segments.push(segment);
    room -= n;
  }
  return Buffer.concat([jpeg.subarray(0, 2), ...segments, jpeg.subarray(2)]);
}

test('preview within maxEdge: a file over 32 MiB is re-encoded, unless the thumbnailer declines it', async () => {
  const photos = process.env.KESTROVA_SAMPLE_PHOTOS;
  const dir = tempDir();
  const limit = 32 * 1024 * 1024;
  const photo = fs.readFileSync(path.join(photos, 'motorcycle-q95-420.jpg'));
  // Arithmetic coding, which the thumbnailer leaves alone.
  const pixels = execFileSync('djpeg', [path.join(photos, 'motorcycle-q95-420.jpg')], { maxBuffer: 1 << 26 });
  const arithmetic = execFileSync('cjpeg', ['-arithmetic', '-quality', '95'], { input: pixels, maxBuffer: 1 << 26 });
  // Noise at quality 100 with full-resolution chroma takes about 4 bytes a
  // pixel: 33 MiB and more in 3600 x 2700.
  const [w, h] = [3600, 2700];
  const noise = execFileSync('cjpeg', ['-quality', '100', '-sample', '1x1'], {
    input: Buffer.concat([Buffer.from(`P6\n${w} ${h}\n255\n`), crypto.randomBytes(w * h * 3)]),
    maxBuffer: 1 << 27,
  });
  const cases = [
    { name: 'exactly 32 MiB', jpeg: paddedTo(photo, limit), size: [741, 500], asIs: true },
    { name: 'one byte over 32 MiB', jpeg: paddedTo(photo, limit + 1), size: [741, 500], asIs: false },
    { name: 'noise over 33 MiB', jpeg: noise, size: [w, h], asIs: false },
    { name: 'over 32 MiB, declined by the thumbnailer', jpeg: paddedTo(arithmetic, limit + 1024 * 1024), size: [741, 500], asIs: true },
  ];
  const engine = spawnEngine({ binary: ENGINE });
  await engine.hello();
  let id = 10;
  for (const c of cases) {
    const input = path.join(dir, `${id}.jpg`);
    fs.writeFileSync(input, c.jpeg);
    assert.ok(c.asIs || c.jpeg.length > limit, `${c.name}: ${c.jpeg.length} bytes`);
    const out = path.join(dir, `.${id}.jpg.kestrova-${id.toString(16).padStart(8, '0')}.tmp`);
    const reply = await engine.request({ id: id++, op: 'preview', path: input, maxEdge: 4096, outPath: out }, 60000);
    assert.equal(reply.ok, true, `${c.name}: ${JSON.stringify(reply)}`);
    assert.deepEqual([reply.value.width, reply.value.height], c.size, c.name);
    const preview = fs.readFileSync(out);
    assert.equal(reply.value.bytes, preview.length, c.name);
    if (c.asIs) {
      assert.ok(preview.equals(c.jpeg), `${c.name}: the file itself`);
    } else {
      assert.ok(preview.length < c.jpeg.length, `${c.name}: ${preview.length} of ${c.jpeg.length} bytes`);
      // libjpeg reads it back at the reported size.
      const ppm = execFileSync('djpeg', [out], { maxBuffer: 1 << 27 });
      assert.ok(ppm.subarray(0, 20).toString('latin1').startsWith(`P6\n${c.size[0]} ${c.size[1]}\n`), c.name);
    }
  }
  await shutdown(engine);
  fs.rmSync(dir, { recursive: true, force: true });
});

test('a damaged photo that libjpeg reads but cannot re-encode gets an error reply, and the engine goes on', async () => {
  const dir = tempDir();
  const input = path.join(dir, 'damaged.jpg');
  fs.copyFileSync(path.join(here, '../../libqz/tests/fixtures/encode-failure-after-4k.jpg'), input);
  const engine = spawnEngine({ binary: ENGINE });
  await engine.hello();
  const temp = path.join(dir, '.damaged.jpg.kestrova-0a0b0c0d.tmp');
  const failed = await engine.request({ id: 2, op: 'optimize', req: { inputPath: input, tempPath: temp } });
  assert.deepEqual(failed.error, {
    code: 'encodeFailed', coreCode: 'core.Failed', message: 'the core failed to recompress', scope: 'file',
  }, JSON.stringify(failed));
  const preview = await engine.request({ id: 3, op: 'preview', path: input, maxEdge: 100, outPath: path.join(dir, '.p.kestrova-0a0b0c0e.tmp') });
  assert.equal(preview.ok, false, JSON.stringify(preview));
  const caps = await engine.request({ id: 4, op: 'capabilities' });
  assert.equal(caps.ok, true);
  await shutdown(engine);
  assert.deepEqual(fs.readdirSync(dir), ['damaged.jpg']);
});

test('camera-sized photos: a resize keeps the camera metadata, and 24 megapixels go through', async () => {
  const photos = process.env.KESTROVA_SAMPLE_PHOTOS;
  const dir = tempDir();
  const input = path.join(dir, 'camera.jpg');
  fs.copyFileSync(path.join(photos, 'camera-4000x3000-q92.jpg'), input);
  const engine = spawnEngine({ binary: ENGINE });
  await engine.hello();

  const temp = path.join(dir, '.camera.jpg.kestrova-00c0ffee.tmp');
  const reply = await engine.request({ id: 2, op: 'optimize', req: { inputPath: input, tempPath: temp, resize: { fit: 'long', px: 1000 } } }, 60000);
  assert.equal(reply.value.status, 'optimized', JSON.stringify(reply));
  assert.deepEqual([reply.value.width, reply.value.height, reply.value.resized], [1000, 750, true]);
  assert.equal(reply.value.sourceBytes, fs.statSync(input).size);
  const tags = JSON.parse(execFileSync('exiftool', ['-j', '-Make', '-Model', '-GPSLatitude', '-ImageWidth', '-ImageHeight', '-Comment', temp]).toString())[0];
  assert.equal(tags.Make, 'Kestrova-Test');
  assert.equal(tags.Model, 'Bench');
  assert.ok(tags.GPSLatitude, 'GPS kept');
  assert.deepEqual([tags.ImageWidth, tags.ImageHeight], [1000, 750]);
  assert.match(tags.Comment, /^Optimized by Kestrova 3\.18\.32\.253404998-YEV 0x[0-9a-f]{8}$/);

  const big = path.join(dir, 'big.jpg');
  fs.copyFileSync(path.join(photos, 'camera-6000x4000-q92.jpg'), big);
  const large = await engine.request({ id: 3, op: 'optimize', req: { inputPath: big, tempPath: path.join(dir, '.big.kestrova-00c0ffef.tmp') } }, 120000);
  assert.ok(large.ok, JSON.stringify(large));
  assert.deepEqual([large.value.width, large.value.height], [6000, 4000]);
  const probe = await engine.request({ id: 4, op: 'probe', path: big });
  assert.equal(probe.value.memoryEstimateBytes, 180000000);
  await shutdown(engine);
});
