// Run as its own process: makes every bellgate call with a callback that
// throws, and prints as JSON what reached process.on('uncaughtException').
//
//   node throwing_callbacks.cjs MODULE listen|silent
//
// MODULE "plain" stands for a module whose callbacks are plain JavaScript
// run from the event loop, the behaviour the real module must match.
// "silent" installs no listener, so the first exception ends the process.
'use strict';

const [modulePath, mode] = process.argv.slice(2);

const plain = {
  status: (callback) => setImmediate(callback, 1, 0),
  request: (callback) => setImmediate(callback, 1, 0),
  authenticate: (reason, callback) => setImmediate(callback, 1, 0),
};
const bellgate = modulePath === 'plain' ? plain : require(modulePath);

const thrower = (name) => () => {
  const error = new Error(`thrown by the ${name} callback`);
  error.call = name;
  throw error;
};

if (mode === 'listen') {
  const seen = [];
  process.on('uncaughtException', (error, origin) => {
    seen.push({ call: error.call, isError: error instanceof Error, message: error.message, origin });
  });
  // Answers still arrive after a callback has thrown.
  let after = null;
  process.on('exit', () => {
    seen.sort((a, b) => a.call.localeCompare(b.call));
    process.stdout.write(JSON.stringify({ seen, after }) + '\n');
  });
  bellgate.status(thrower('status'));
  bellgate.request(thrower('request'));
  bellgate.authenticate('Confirm', thrower('authenticate'));
  setTimeout(() => bellgate.status((code, value) => { after = [code, value]; }), 50);
} else {
  bellgate.request(thrower('request'));
}
