// Collects what a bellgate callback receives: every call, with its `this`
// and its arguments, so a test can tell one answer from two.
export function recorder() {
  const calls = [];
  let settle;
  const first = new Promise((resolve) => { settle = resolve; });
  function callback(...args) {
    calls.push({ self: this, args });
    settle(args);
  }
  return { callback, calls, first };
}

// Waits for the first answer, then long enough for a second to have come.
export async function onlyAnswer(record) {
  const args = await record.first;
  await new Promise((resolve) => setTimeout(resolve, 50));
  await new Promise((resolve) => setImmediate(resolve));
  return { args, count: record.calls.length, self: record.calls[0].self };
}
