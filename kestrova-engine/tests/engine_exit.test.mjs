// What the engine leaves behind when it ends: every finished job's log
// record, however the session ends and however little CPU the image thread
// gets, and no system image tool still running after the engine is killed.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { spawnEngine, tempDir } from './engine_session.mjs';

const ENGINE = process.env.KESTROVA_ENGINE;
const PHOTOS = process.env.KESTROVA_SAMPLE_PHOTOS;
assert.ok(ENGINE && PHOTOS, 'KESTROVA_ENGINE and KESTROVA_SAMPLE_PHOTOS must be set');

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The processors this process may run on, as a taskset list.
const allowedCores = () => /^Cpus_allowed_list:\s*(\S+)/m.exec(fs.readFileSync('/proc/self/status', 'utf8'))?.[1];

// One of them, when taskset can pin a process to it.
function oneCore() {
  const allowed = allowedCores();
  if (!allowed) return null;
  const core = allowed.split(',').at(-1).split('-').at(-1);
  return spawnSync('taskset', ['-c', core, 'true']).status === 0 ? core : null;
}

// Moves every thread of a process to `cores`.
const pin = (pid, cores) => spawnSync('taskset', ['-a', '-p', '-c', cores, String(pid)]).status === 0;

// Gives the engine's image thread the lowest priority a nice value can, so
// that whatever else wakes on its core runs first.
function starveImageThread(pid) {
  for (const tid of fs.readdirSync(`/proc/${pid}/task`)) {
    if (fs.readFileSync(`/proc/${pid}/task/${tid}/comm`, 'utf8').trim() === 'image')
      spawnSync('renice', ['-n', '19', '-p', tid], { stdio: 'ignore' });
  }
}

// How a session may end right after a job's reply, and the exit code each gives.
const endings = [
  { name: 'shutdown', code: 0, end: (e) => e.send({ id: 9, op: 'shutdown' }) },
  { name: 'end of input', code: 0, end: (e) => e.closeInput() },
  { name: 'three bad lines', code: 4, end: (e) => e.send('x\n'.repeat(3)) },
  { name: 'a refused hello', code: 2, end: (e) => e.send({ id: 9, op: 'hello', protocol: { min: 2, max: 2 } }) },
];

const RUNS = 20;

test('every finished job is logged before the engine exits, with the engine pinned to one core', async (t) => {
  const core = oneCore();
  const allowed = allowedCores();
  if (core === null || !pin(process.pid, core)) {
    t.skip('taskset cannot pin a process here');
    return;
  }
  // This process shares the engine's core too: the reply it reads wakes it
  // there, and the shutdown it sends then wakes the engine's main thread
  // before the image thread, which has just written that reply, runs again.
  t.after(() => pin(process.pid, allowed));
  const dir = tempDir('exit');
  t.after(() => fs.rmSync(dir, { recursive: true, force: true }));
  const input = path.join(dir, 'photo.jpg');
  fs.copyFileSync(path.join(PHOTOS, 'motorcycle-q95-420.jpg'), input);
  const missing = [];
  let run = 0;
  for (const ending of endings) {
    for (let i = 0; i < RUNS; ++i, ++run) {
      const engine = spawnEngine({ binary: 'taskset', args: ['-c', core, ENGINE, '--protocol', '1'] });
      assert.equal((await engine.hello()).ok, true);
      starveImageThread(engine.pid);
      const tempPath = path.join(dir, `.photo.jpg.kestrova-${run.toString(16).padStart(8, '0')}.tmp`);
      engine.send({ id: 2, op: 'optimize', req: { inputPath: input, tempPath } });
      // The session ends the moment the reply is read, as a shell that quits
      // after its last photo does.
      const reply = await engine.reply(60000);
      ending.end(engine);
      assert.equal(reply.value?.status, 'optimized', JSON.stringify(reply));
      assert.equal((await engine.exit()).code, ending.code, ending.name);
      const done = engine.logs.all.map((l) => JSON.parse(l)).find((r) => r.event === 'optimize.done');
      if (!done) missing.push(`${ending.name} #${i}`);
      else {
        assert.equal(typeof done.elapsedMs, 'number');
        assert.equal(typeof done.rssBytes, 'number');
      }
    }
  }
  assert.deepEqual(missing, [], `optimize.done missing in ${missing.length} of ${endings.length * RUNS} runs`);
});

// The processes that run with `needle` in their command line, by pid, with
// their parent and state; zombies are ended already and left out.
function processesWith(needle) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const cmdline = fs.readFileSync(`/proc/${entry}/cmdline`, 'utf8');
      if (!cmdline.includes(needle)) continue;
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const [state, ppid] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (state !== 'Z') found.push({ pid: Number(entry), ppid: Number(ppid), cmdline: cmdline.split('\0') });
    } catch {
      // gone while it was read
    }
  }
  return found;
}

test('the system image tool does not outlive an engine killed during a HEIC conversion', async (t) => {
  const tmp = tempDir('exit-heic');
  const tools = [];
  t.after(() => {
    for (const pid of tools) {
      try { process.kill(pid, 'SIGKILL'); } catch { /* already gone */ }
    }
    fs.rmSync(tmp, { recursive: true, force: true });
  });
  // 48 megapixels (the camera photo twice, side by side) keep the tool busy
  // for seconds, long enough to be caught at work.
  const heic = path.join(tmp, 'large.heic');
  const wide = path.join(tmp, 'wide.jpg');
  const photo = path.join(PHOTOS, 'camera-6000x4000-q92.jpg');
  execFileSync('convert', ['-limit', 'thread', '1', photo, photo, '+append', '-quality', '90', wide]);
  execFileSync('heif-enc', ['-q', '50', '-p', 'preset=ultrafast', wide, '-o', heic]);
  fs.rmSync(wide);

  const engine = spawnEngine({ binary: ENGINE, env: { TMPDIR: tmp } });
  assert.equal((await engine.hello()).ok, true);
  const scratch = path.join(tmp, fs.readdirSync(tmp).find((n) => n.startsWith(`kestrova-engine-${engine.pid}-`)));
  engine.send({ id: 2, op: 'preview', path: heic, maxEdge: 4096, outPath: path.join(tmp, '.large.kestrova-00000001.tmp') });

  // The conversion writes into the scratch folder: its command line names it.
  let converting = [];
  for (let i = 0; i < 3000 && converting.length === 0; ++i) {
    converting = processesWith(scratch).filter((p) => p.ppid === engine.pid && p.cmdline.includes('--out'));
    if (converting.length === 0) await sleep(10);
  }
  assert.equal(converting.length, 1, 'the conversion was seen running');
  tools.push(converting[0].pid);

  engine.kill();
  await engine.exit();
  let left = processesWith(scratch);
  for (let waited = 0; waited < 1000 && left.length > 0; waited += 20) {
    await sleep(20);
    left = processesWith(scratch);
  }
  assert.deepEqual(left, [], 'no tool runs a second after the engine was killed');
});
