// The install rule: `cmake --install BUILD --prefix P` into a fresh prefix,
// then everything used from there as a shell would: both modules loaded
// with require, and the installed engine running a HEIC photo through the
// system image tool installed beside it.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { Engine } from '../../tools/engine-driver.mjs';

const { CMAKE_COMMAND, KESTROVA_BUILD_DIR } = process.env;
assert.ok(CMAKE_COMMAND && KESTROVA_BUILD_DIR, 'CMAKE_COMMAND and KESTROVA_BUILD_DIR must be set');
const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// A 4:4:4 photo, which only the system image tool converts.
const HEIC = path.join(root, 'engine-libqz/tests/fixtures/single-444.heic');

const folders = [];
after(() => folders.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));
function tempDir(name) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), `kestrova-${name}-`));
  folders.push(dir);
  return dir;
}

const prefix = path.join(tempDir('install'), 'prefix with space');
execFileSync(CMAKE_COMMAND, ['--install', KESTROVA_BUILD_DIR, '--prefix', prefix], { stdio: ['ignore', 'ignore', 'inherit'] });

function listFiles(dir) {
  return fs.readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((e) => !e.isDirectory())
    .map((e) => path.relative(dir, path.join(e.parentPath ?? e.path, e.name)))
    .sort();
}

test('the prefix holds the programs in bin and the modules with their declarations in lib/kestrova', () => {
  assert.deepEqual(listFiles(prefix), [
    'bin/kestrova-engine', 'bin/kestrova-image-tool',
    'lib/kestrova/bellgate.d.ts', 'lib/kestrova/bellgate.node', 'lib/kestrova/fileaux.d.ts', 'lib/kestrova/fileaux.node',
  ]);
});

test('both modules load from the prefix with require and answer', async () => {
  const load = createRequire(path.join(prefix, 'lib/kestrova/'));
  const fileaux = load('./fileaux.node');
  const bellgate = load('./bellgate.node');
  const file = path.join(tempDir('times'), 'photo.jpg');
  fs.writeFileSync(file, 'photo');
  assert.equal(fileaux.setTimes(file, 86400000).modifiedMs, 86400000);
  assert.equal(fs.statSync(file).mtimeMs, 86400000);
  assert.deepEqual(await new Promise((resolve) => bellgate.status((...args) => resolve(args))), [1, 0]);
});

test('the installed engine says hello and converts through the image tool beside it', async () => {
  // The installed tool, wrapped to leave a mark of every run.
  const bin = path.join(prefix, 'bin');
  const marks = path.join(tempDir('tool-runs'), 'runs');
  fs.renameSync(path.join(bin, 'kestrova-image-tool'), path.join(bin, 'installed-image-tool'));
  fs.writeFileSync(path.join(bin, 'kestrova-image-tool'),
    `#!/bin/sh\necho run >> '${marks}'\nexec "$(dirname "$0")/installed-image-tool" "$@"\n`, { mode: 0o755 });

  const dir = tempDir('heic');
  const input = path.join(dir, 'photo.heic');
  fs.copyFileSync(HEIC, input);
  const engine = new Engine({ binary: path.join(bin, 'kestrova-engine') });
  try {
    const hello = await engine.hello({ appVersion: 'install test' });
    assert.ok(hello.value, JSON.stringify(hello));
    const tempPath = path.join(dir, '.photo.heic.kestrova-00000001.tmp');
    const convertedTempPath = path.join(dir, '.photo.heic.kestrova-00000002-converted.tmp');
    const optimized = await engine.request({ id: 2, op: 'optimize', req: { inputPath: input, tempPath, convertedTempPath } }, 60000);
    assert.equal(optimized.value?.status, 'optimized', JSON.stringify(optimized));
    assert.match(optimized.value.detail, /heic os route/);
    assert.ok(fs.statSync(tempPath).size > 0);
    assert.ok(fs.existsSync(marks), 'the engine ran the image tool installed beside it');
    engine.send({ id: 3, op: 'shutdown' });
    assert.equal((await engine.exit()).code, 0);
  } finally {
    engine.kill();
  }
});
