// Drives a kestrova-engine process the way the desktop shell does: one JSON
// request per line on its standard input, replies read from its standard
// output, log records from its standard error.
//
//   node tools/engine-driver.mjs demo [path/to/kestrova-engine [photo.jpg]]
//
// starts the engine, says hello, asks for its capabilities, optimizes a copy
// of the photo when one is given, shuts it down and prints every line. The process tests import Engine from here.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import { fileURLToPath } from 'node:url';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// Buffers a stream into lines and hands them out in order.
class LineQueue {
  constructor(stream) {
    this.lines = [];
    this.waiters = [];
    this.ended = false;
    this.all = [];
    let rest = '';
    stream.setEncoding('utf8');
    stream.on('data', (chunk) => {
      rest += chunk;
      let i;
      while ((i = rest.indexOf('\n')) >= 0) {
        this.push(rest.slice(0, i));
        rest = rest.slice(i + 1);
      }
    });
    stream.on('end', () => {
      if (rest) this.push(rest);
      this.ended = true;
      for (const w of this.waiters.splice(0)) w.resolve(null);
    });
  }

  push(line) {
    this.all.push(line);
    const w = this.waiters.shift();
    if (w) w.resolve(line);
    else this.lines.push(line);
  }

  // The next line, or null once the stream has ended.
  next(timeoutMs = 10000) {
    if (this.lines.length) return Promise.resolve(this.lines.shift());
    if (this.ended) return Promise.resolve(null);
    return new Promise((resolve, reject) => {
      const waiter = { resolve: (v) => { clearTimeout(timer); resolve(v); } };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(waiter), 1);
        reject(new Error(`no line within ${timeoutMs} ms`));
      }, timeoutMs);
      this.waiters.push(waiter);
    });
  }
}

export class Engine {
  // options: binary, args (default --protocol 1), env (added to a copy of process.env)
  constructor({ binary, args = ['--protocol', '1'], env = {} }) {
    this.child = spawn(binary, args, {
      env: { ...process.env, ...env },
      stdio: ['pipe', 'pipe', 'pipe'],
    });
    this.pid = this.child.pid;
    this.replies = new LineQueue(this.child.stdout);
    this.logs = new LineQueue(this.child.stderr);
    this.exited = once(this.child, 'close').then(([code, signal]) => ({ code, signal }));
    this.child.stdin.on('error', () => {}); // the engine may exit first
  }

  // Sends an object as one JSON line, or a string exactly as given.
  send(request) {
    this.child.stdin.write(typeof request === 'string' ? request : JSON.stringify(request) + '\n');
  }

  closeInput() {
    this.child.stdin.end();
  }

  // The next reply line, parsed; null once the engine closed its output.
  async reply(timeoutMs) {
    const line = await this.replies.next(timeoutMs);
    return line === null ? null : JSON.parse(line);
  }

  async replyText(timeoutMs) {
    return this.replies.next(timeoutMs);
  }

  // Sends a request and waits for the reply that carries its id.
  async request(request, timeoutMs) {
    this.send(request);
    for (;;) {
      const r = await this.reply(timeoutMs);
      if (r === null) throw new Error(`engine closed its replies before answering ${request.id}`);
      if (r.id === request.id) return r;
    }
  }

  async hello(extra = {}) {
    return this.request({ id: 1, op: 'hello', protocol: { min: 1, max: 1 }, ...extra });
  }

  // The next log record that matches, parsed.
  async log(predicate = () => true, timeoutMs) {
    for (;;) {
      const line = await this.logs.next(timeoutMs);
      if (line === null) throw new Error('log channel closed');
      const record = JSON.parse(line);
      if (predicate(record)) return record;
    }
  }

  async exit() {
    return this.exited;
  }

  kill() {
    this.child.kill('SIGKILL');
  }
}

// Starts the engine, says hello and, given a photo, optimizes a copy of it
// into a hidden temporary file next to the copy, then shuts the engine down.
async function demo(binary, photo) {
  const engine = new Engine({ binary });
  const requests = [
    { id: 1, op: 'hello', protocol: { min: 1, max: 1 }, appVersion: 'driver' },
    { id: 2, op: 'capabilities' },
  ];
  let dir = null;
  if (photo) {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'kestrova-demo-'));
    const input = path.join(dir, path.basename(photo));
    fs.copyFileSync(photo, input);
    requests.push({ id: 3, op: 'probe', path: input });
    requests.push({ id: 4, op: 'optimize', req: { inputPath: input, tempPath: path.join(dir, `.${path.basename(photo)}.kestrova-00000001.tmp`), verifyOutput: true } });
  }
  requests.push({ id: 9, op: 'shutdown' });
  for (const request of requests) {
    console.log('> ' + JSON.stringify(request));
    engine.send(request);
    console.log('< ' + (await engine.replyText()));
  }
  const { code } = await engine.exit();
  for (const line of engine.logs.all) console.log('log: ' + line);
  if (dir) {
    for (const name of fs.readdirSync(dir)) console.log(`file: ${name} ${fs.statSync(path.join(dir, name)).size} bytes`);
    fs.rmSync(dir, { recursive: true });
  }
  console.log(`engine exited with code ${code}`);
  if (code !== 0) process.exit(1);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === path.resolve(process.argv[1])) {
  const [command, binary, photo] = process.argv.slice(2);
  if (command !== 'demo') {
    console.error('usage: node tools/engine-driver.mjs demo [path/to/kestrova-engine [photo.jpg]]');
    process.exit(2);
  }
  const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
  await demo(binary ?? path.join(root, 'build/release/kestrova-engine/kestrova-engine'), photo);
}
