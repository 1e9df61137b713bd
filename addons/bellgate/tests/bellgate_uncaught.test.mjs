// A callback that throws: the exception reaches the process the way one
// thrown by a plain JavaScript callback does. Each case runs in a process of
// its own, since the test runner listens for uncaught exceptions itself.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const MODULE = process.env.BELLGATE_MODULE;
assert.ok(MODULE, 'BELLGATE_MODULE must name the built bellgate.node');
const script = path.join(path.dirname(fileURLToPath(import.meta.url)), 'throwing_callbacks.cjs');

function run(modulePath, mode) {
  const r = spawnSync(process.execPath, [script, modulePath, mode], { encoding: 'utf8', timeout: 30000 });
  return { status: r.status, signal: r.signal, stdout: r.stdout, stderr: r.stderr };
}

test('every call hands a thrown exception to uncaughtException, and later answers still come', () => {
  const got = run(MODULE, 'listen');
  const plain = run('plain', 'listen');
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

test('with nobody listening, the exception ends the process as a plain callback\'s does', () => {
  const got = run(MODULE, 'silent');
  const plain = run('plain', 'silent');
  assert.equal(plain.status, 1);
  assert.equal(got.status, plain.status);
  assert.equal(got.signal, null);
  assert.match(got.stderr, /Error: thrown by the request callback/);
  assert.doesNotMatch(got.stderr, /DEP0168/);
});
