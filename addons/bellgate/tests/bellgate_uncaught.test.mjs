// A callback that throws: the exception reaches the process the way one
// thrown by a plain JavaScript callback does. Each case runs in a process of
// its own, since the test runner listens for uncaught exceptions itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const MODULE = process.env.BELLGATE_MODULE;
assert.ok(MODULE, 'BELLGATE_MODULE must name the built bellgate.node');
const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'throwing_callbacks.cjs');

async function run(modulePath, mode) {
  const child = spawn(process.execPath, [script, modulePath, mode], { stdio: ['ignore', 'pipe', 'pipe'], timeout: 30000 });
  let stdout = '';
  let stderr = '';
  child.stdout.on('data', (chunk) => { stdout += chunk; });
  child.stderr.on('data', (chunk) => { stderr += chunk; });
  const [status, signal] = await once(child, 'close');
  return { status, signal, stdout, stderr };
}

// The module's run and the plain callbacks' run, side by side.
const runBoth = (mode) => Promise.all([run(MODULE, mode), run('plain', mode)]);

test('every call hands a thrown exception to uncaughtException, and later answers still come', async () => {
  const [got, plain] = await runBoth('listen');
  assert.equal(got.status, 0, got.stderr);
  assert.doesNotMatch(got.stderr, /DEP0168|Uncaught N-API callback exception/);
  const report = JSON.parse(got.stdout);
  assert.deepEqual(report.seen.map((s) => s.call), ['authenticate', 'request', 'status']);
  for (const seen of report.seen) {
    assert.deepEqual(seen, {
      call: seen.call, isError: true, message: `thrown by the ${seen.call} callback`, origin: 'uncaughtException',
    });
  }
  assert.deepEqual(report.after, [1, 0]);
  assert.deepEqual(JSON.parse(plain.stdout), report, 'as with plain JavaScript callbacks');
});

test('with nobody listening, the exception ends the process as a plain callback\'s does', async () => {
  const [got, plain] = await runBoth('silent');
  assert.equal(plain.status, 1);
  assert.equal(got.status, plain.status);
  assert.equal(got.signal, null);
  assert.match(got.stderr, /Error: thrown by the request callback/);
  assert.doesNotMatch(got.stderr, /DEP0168/);
});
