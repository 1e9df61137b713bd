// bellgate on Linux, loaded as the shell loads it: there is no application
// bundle and no device-owner authentication, so every call answers (1, 0).
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { onlyAnswer, recorder } from './answers.mjs';

const MODULE = process.env.BELLGATE_MODULE;
assert.ok(MODULE, 'BELLGATE_MODULE must name the built bellgate.node');
const bellgate = createRequire(import.meta.url)(MODULE);

test('the module exports its three functions', () => {
  assert.deepEqual(Object.keys(bellgate), ['status', 'request', 'authenticate']);
});

test('each call answers (1, 0) exactly once, with this undefined', async () => {
  const calls = [
    (cb) => bellgate.status(cb),
    (cb) => bellgate.request(cb),
    (cb) => bellgate.authenticate('Confirm to export the photos', cb),
  ];
  for (const call of calls) {
    const record = recorder();
    assert.equal(call(record.callback), undefined);
    assert.equal(record.calls.length, 0, 'the answer comes later, never during the call');
    assert.deepEqual(await onlyAnswer(record), { args: [1, 0], count: 1, self: undefined }, call.toString());
  }
});

test('a call without its callback throws a TypeError and answers nothing', async () => {
  const record = recorder();
  const fn = record.callback;
  const callback = 'a callback is needed';
  const reasonAndCallback = 'a reason and a callback are needed';
  const cases = [
    [() => bellgate.status(), callback],
    [() => bellgate.status('x', fn), callback],
    [() => bellgate.request(null), callback],
    [() => bellgate.authenticate(fn), reasonAndCallback],
    [() => bellgate.authenticate('reason'), reasonAndCallback],
    [() => bellgate.authenticate(5, fn), reasonAndCallback],
    [() => bellgate.authenticate('reason', 'not a function'), reasonAndCallback],
    [() => bellgate.authenticate(fn, 'reason'), reasonAndCallback],
  ];
  for (const [call, message] of cases) assert.throws(call, { name: 'TypeError', message }, call.toString());
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.equal(record.calls.length, 0);
});
