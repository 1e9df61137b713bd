// What every process test needs: engines that the runner kills if a test
// fails half-way, the polite start and end of a session, and scratch folders.
import { after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const { Engine } = await import(path.join(here, '../../tools/engine-driver.mjs'));

// Whatever a failed test leaves running must not keep the runner alive.
const running = [];
after(() => running.forEach((e) => e.kill()));

export function spawnEngine(options) {
  const engine = new Engine(options);
  running.push(engine);
  return engine;
}

// An engine that has answered hello.
export async function started(binary, env = {}) {
  const engine = spawnEngine({ binary, env });
  assert.equal((await engine.hello()).ok, true);
  return engine;
}

// Ends a session the way the shell does, and checks the engine exits cleanly.
export async function shutdown(engine, id = 999999) {
  assert.deepEqual(await engine.request({ id, op: 'shutdown' }), { id, ok: true, value: {} });
  assert.equal((await engine.exit()).code, 0);
}

export function tempDir(label) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `kestrova-${label}-`));
}
