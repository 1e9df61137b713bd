// bellgate's rules over a scripted platform: notification settings, a
// permission request and an authentication dialog that answer as a test
// says, on threads of their own.
import { test, beforeEach } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { onlyAnswer, recorder } from './answers.mjs';

const MODULE = process.env.BELLGATE_FAKE_MODULE;
assert.ok(MODULE, 'BELLGATE_FAKE_MODULE must name the built bellgate-fake.node');
const bellgate = createRequire(import.meta.url)(MODULE);

beforeEach(() => bellgate.configure({}));

async function answer(call, script) {
  bellgate.configure(script);
  const record = recorder();
  call(record.callback);
  const got = await onlyAnswer(record);
  assert.equal(got.count, 1, 'exactly one answer');
  assert.equal(got.self, undefined);
  return got.args;
}

const status = (cb) => bellgate.status(cb);
const request = (cb) => bellgate.request(cb);
const authenticate = (reason) => (cb) => bellgate.authenticate(reason, cb);

test('status reports the authorization status, capped at 4', async () => {
  const cases = [[0, 0], [1, 1], [2, 2], [3, 3], [4, 4], [5, 4], [0x7fffffff, 4], [0xffffffff, 4]];
  for (const [authorizationStatus, value] of cases) {
    assert.deepEqual(await answer(status, { authorizationStatus }), [0, value], `${authorizationStatus}`);
  }
});

test('request asks for sound and alerts and answers the grant and the error together', async () => {
  const cases = [
    [{ granted: true }, [0, 1]],
    [{ granted: false }, [0, 0]],
    [{ granted: true, requestError: true }, [1, 1]],
    [{ granted: false, requestError: true }, [1, 0]],
  ];
  for (const [script, expected] of cases) {
    assert.deepEqual(await answer(request, script), expected, JSON.stringify(script));
    assert.equal(bellgate.observed().options, 6);
  }
});

test('without a bundle, or when the platform raises, the answer is (1, 0)', async () => {
  const cases = [
    [status, { bundle: false }],
    [request, { bundle: false }],
    [status, { throwIn: 'status' }],
    [request, { throwIn: 'request' }],
    [authenticate('r'), { canAuthenticate: false }],
    [authenticate('r'), { throwIn: 'canEvaluate' }],
    [authenticate('r'), { throwIn: 'evaluate' }],
  ];
  for (const [call, script] of cases) assert.deepEqual(await answer(call, script), [1, 0], JSON.stringify(script));
});

test('a completion that runs twice still answers once', async () => {
  assert.deepEqual(await answer(status, { answerTwice: true, authorizationStatus: 3 }), [0, 3]);
  assert.deepEqual(await answer(request, { answerTwice: true }), [0, 1]);
});

test('authenticate answers whether the device owner confirmed', async () => {
  assert.deepEqual(await answer(authenticate('Unlock the export'), { dialog: 'succeed' }), [0, 1]);
  assert.deepEqual(bellgate.observed(), { reason: 'Unlock the export', options: 0, policy: 2, invalidations: 0 });
  assert.deepEqual(await answer(authenticate(''), { dialog: 'fail' }), [0, 0]);
});

test('the reason reaches the dialog cut to its first 511 bytes, never inside a character', async () => {
  const cases = [
    ['a'.repeat(600), 'a'.repeat(511)],
    ['b'.repeat(511), 'b'.repeat(511)],
    ['\u00e9'.repeat(300), '\u00e9'.repeat(255)],
    ['\u{1F4F7}'.repeat(200), '\u{1F4F7}'.repeat(127)],
    ['lone \uD800 surrogate', 'lone \uFFFD surrogate'],
    ['zero \0 byte', 'zero \0 byte'],
  ];
  for (const [reason, shown] of cases) {
    await answer(authenticate(reason), {});
    assert.equal(bellgate.observed().reason, shown);
  }
});

test('a dialog left open ends at the time limit and answers (0, 0)', async () => {
  const limitMs = 200;
  const started = Date.now();
  assert.deepEqual(await answer(authenticate('r'), { dialog: 'stay open', authenticationLimitMs: limitMs }), [0, 0]);
  assert.ok(Date.now() - started >= limitMs - 5, 'not before the limit');
  assert.equal(bellgate.observed().invalidations, 1);
});

test('the time limit also runs out after an answer, and changes nothing then', async () => {
  assert.deepEqual(await answer(authenticate('r'), { dialog: 'succeed', authenticationLimitMs: 30 }), [0, 1]);
  await new Promise((resolve) => setTimeout(resolve, 100));
  assert.equal(bellgate.observed().invalidations, 1);
});
