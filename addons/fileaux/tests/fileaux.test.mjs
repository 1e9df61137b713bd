// fileaux as the desktop shell meets it: loaded into Node.js with require,
// called from JavaScript, checked against the system's own tools (getfacl,
// getfattr, stat, lsattr) on real files.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const MODULE = process.env.FILEAUX_MODULE;
assert.ok(MODULE, 'FILEAUX_MODULE must name the built fileaux.node');
const fileaux = createRequire(import.meta.url)(MODULE);

const folders = [];
after(() => folders.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'fileaux-'));
  folders.push(dir);
  return dir;
}
function file(dir, name, text = 'photo') {
  const p = path.join(dir, name);
  fs.writeFileSync(p, text);
  return p;
}
const run = (cmd, ...args) => execFileSync(cmd, args, { encoding: 'utf8' });
const ids = (p) => {
  const s = fs.statSync(p, { bigint: true });
  return [s.ino, s.dev];
};
const acl = (p) => run('getfacl', '-c', '-n', '-p', p);
const xattrs = (p) => run('getfattr', '-d', '-m', '-', '--absolute-names', p);
const ELOOP = os.constants.errno.ELOOP;
const isRoot = process.getuid() === 0;

// What a synchronous throw carries; fails when the call returned instead.
function thrown(call) {
  try {
    const value = call();
    return { returned: value };
  } catch (e) {
    return { code: e.code, message: e.message, isError: e instanceof Error };
  }
}

test('the module exports every function, CancelFlag and the task classes', () => {
  assert.deepEqual(Object.keys(fileaux).sort(), [
    'CancelFlag', 'ClearAclTask', 'CopyAclTask', 'CopyWinAttrsTask', 'CopyXattrsTask', 'FileFlagsTask',
    'GrantEngineFolderTask', 'VerifyAuthenticodeTask', 'VolumeUuidTask',
    'clearAcl', 'containerSid', 'copyAcl', 'copyWinAttrs', 'copyXattrs', 'driveType', 'fileFlags',
    'getTimes', 'grantEngineFolder', 'logicalDrives', 'setTimes', 'verifyAuthenticode', 'volumeUuid',
  ]);
  for (const name of ['CopyAclTask', 'ClearAclTask', 'FileFlagsTask', 'CopyXattrsTask', 'VolumeUuidTask',
    'CopyWinAttrsTask', 'VerifyAuthenticodeTask', 'GrantEngineFolderTask']) {
    assert.throws(() => new fileaux[name](), { message: 'Class contains no `constructor`, can not new it!' }, name);
  }
});

test('argument faults throw at once, before any promise or work exists', () => {
  const flag = new fileaux.CancelFlag();
  const recover = 'Failed to recover `CancelFlag` type from napi value';
  const cases = [
    [() => fileaux.copyAcl('a', 'b', 5, 0n), 'BigintExpected', 'Expected bigint, got number'],
    [() => fileaux.copyAcl('a', 'b', 0n), 'BigintExpected', 'Expected bigint, got undefined'],
    [() => fileaux.copyAcl('a', 'b', -1n, 0n), 'InvalidArg', 'not a file id'],
    [() => fileaux.copyAcl('a', 'b', 0n, 2n ** 64n), 'InvalidArg', 'not a file id'],
    // Every argument is converted before a file id's range is tested.
    [() => fileaux.copyAcl('a', 'b', -1n, 'dev'), 'BigintExpected', 'Expected bigint, got string'],
    [() => fileaux.copyAcl('a', 7, -1n, 0n), 'StringExpected', 'Expected string, got number'],
    [() => fileaux.clearAcl('p', 2n ** 64n, 0n), 'InvalidArg', 'not a file id'],
    [() => fileaux.clearAcl('p', -(2n ** 70n), 0n), 'InvalidArg', 'not a file id'],
    [() => fileaux.clearAcl(), 'StringExpected', 'Expected string, got undefined'],
    [() => fileaux.getTimes(), 'StringExpected', 'Expected string, got undefined'],
    [() => fileaux.getTimes(Buffer.from('x')), 'StringExpected', 'Expected string, got object'],
    [() => fileaux.setTimes('p'), 'NumberExpected', 'Expected number, got undefined'],
    [() => fileaux.setTimes('p', 1n), 'NumberExpected', 'Expected number, got bigint'],
    [() => fileaux.setTimes('p', 1, '2'), 'NumberExpected', 'Expected number, got string'],
    [() => fileaux.driveType(5), 'StringExpected', 'Expected string, got number'],
    [() => fileaux.fileFlags(null), 'StringExpected', 'Expected string, got null'],
    [() => fileaux.copyXattrs('a'), 'StringExpected', 'Expected string, got undefined'],
    [() => fileaux.volumeUuid(Symbol('p')), 'StringExpected', 'Expected string, got symbol'],
    [() => fileaux.containerSid({}), 'StringExpected', 'Expected string, got object'],
    [() => fileaux.verifyAuthenticode(), 'StringExpected', 'Expected string, got undefined'],
    [() => fileaux.copyWinAttrs('a', 'b', {}), 'InvalidArg', recover],
    [() => fileaux.copyWinAttrs('a', 'b', 5), 'InvalidArg', recover],
    [() => fileaux.copyWinAttrs('a', 'b', Object.create(flag)), 'InvalidArg', recover],
    [() => fileaux.grantEngineFolder('f', 's', '1', 3), 'NumberExpected', 'Expected number, got string'],
    [() => fileaux.grantEngineFolder('f', 's', 1, 3, 'name'), 'ArrayExpected', 'Expected array, got string'],
    [() => fileaux.grantEngineFolder('f', 's', 1, 3, ['ok', 2]), 'StringExpected', 'Expected string, got number'],
    [() => flag.cancel.call({}), 'InvalidArg',
      'Failed to unwrap exclusive reference of `CancelFlag` type from napi value'],
    [() => flag.cancel.call(undefined), 'InvalidArg',
      'Failed to unwrap exclusive reference of `CancelFlag` type from napi value'],
  ];
  for (const [call, code, message] of cases) {
    assert.deepEqual(thrown(call), { code, message, isError: true }, call.toString());
  }
});

test('BigInt 0 is a file id; extra arguments are ignored', async () => {
  const dir = tempDir();
  const p = file(dir, 'a.jpg');
  await assert.rejects(fileaux.clearAcl(p, 0n, 0n, 'extra'), { code: 'GenericFailure', message: 'InvalidInput' });
  assert.equal(fileaux.driveType(p, 1, 2), 0);
});

test('paths that are not regular files are refused, and no message holds the path', async () => {
  const dir = tempDir();
  const photo = file(dir, 'secret-name.jpg');
  fs.symlinkSync(photo, path.join(dir, 'link.jpg'));
  fs.mkdirSync(path.join(dir, 'folder'));
  run('mkfifo', path.join(dir, 'fifo'));
  const cases = [
    ['link.jpg', `os ${ELOOP}`],
    ['folder', 'InvalidInput'],
    ['fifo', 'InvalidInput'],
    ['missing.jpg', 'os 2'],
    ['secret-name.jpg\0.png', 'InvalidInput'],
  ];
  for (const [name, message] of cases) {
    const p = path.join(dir, name);
    const expected = { code: 'GenericFailure', message };
    assert.deepEqual(thrown(() => fileaux.getTimes(p)), { ...expected, isError: true }, name);
    await assert.rejects(fileaux.copyXattrs(p, photo), expected, name);
    await assert.rejects(fileaux.copyXattrs(photo, p), expected, name);
    await assert.rejects(fileaux.copyAcl(photo, p, 1n, 1n), expected, name);
  }
});

test('copyAcl carries a named entry over to the written file', async () => {
  const dir = tempDir();
  const src = file(dir, 'src.jpg');
  const dst = file(dir, 'dst.jpg');
  run('setfacl', '-m', 'u:nobody:r', src);
  const result = await fileaux.copyAcl(src, dst, ...ids(dst));
  assert.deepEqual(Object.entries(result), [
    ['had', true], ['protected', true], ['copied', true], ['unreadable', false], ['blocksRemoval', false],
  ]);
  const nobody = run('id', '-u', 'nobody').trim();
  assert.match(acl(dst), new RegExp(`^user:${nobody}:r--$`, 'm'));
});

test('copyAcl from a file without an ACL changes nothing', async () => {
  const dir = tempDir();
  const src = file(dir, 'src.jpg');
  const dst = file(dir, 'dst.jpg');
  run('setfacl', '-m', 'u:daemon:rw', dst);
  const before = acl(dst);
  assert.deepEqual(await fileaux.copyAcl(src, dst, ...ids(dst)),
    { had: false, protected: false, copied: false, unreadable: false, blocksRemoval: false });
  assert.equal(acl(dst), before);
});

test('a destination that is not the very file the shell wrote is refused and left untouched', async () => {
  const dir = tempDir();
  const src = file(dir, 'src.jpg');
  run('setfacl', '-m', 'u:nobody:r', src);
  const dst = file(dir, 'dst.jpg', 'written');
  const [ino, dev] = ids(dst);
  const before = acl(dst);
  const refused = { code: 'GenericFailure', message: 'InvalidInput' };

  fs.linkSync(dst, path.join(dir, 'second-link.jpg'));
  await assert.rejects(fileaux.copyAcl(src, dst, ino, dev), refused);
  await assert.rejects(fileaux.clearAcl(dst, ino, dev), refused);
  fs.unlinkSync(path.join(dir, 'second-link.jpg'));

  await assert.rejects(fileaux.copyAcl(src, dst, ino + 1n, dev), refused);
  await assert.rejects(fileaux.copyAcl(src, dst, ino, dev + 1n), refused);
  assert.equal(acl(dst), before);
  assert.equal(fs.readFileSync(dst, 'utf8'), 'written');
});

test('clearAcl leaves an ACL that blocks nothing', async () => {
  const dir = tempDir();
  const plain = file(dir, 'plain.jpg');
  assert.equal(await fileaux.clearAcl(plain, ...ids(plain)), false);
  const shared = file(dir, 'shared.jpg');
  run('setfacl', '-m', 'u:nobody:rw', shared);
  const before = acl(shared);
  assert.equal(await fileaux.clearAcl(shared, ...ids(shared)), false);
  assert.equal(acl(shared), before);
});

test('copyXattrs copies user attributes and leaves the system families alone', async (t) => {
  const dir = tempDir();
  const src = file(dir, 'src.jpg');
  const dst = file(dir, 'dst.jpg');
  run('setfattr', '-n', 'user.rating', '-v', '5', src);
  run('setfattr', '-n', 'user.empty', src);
  run('setfacl', '-m', 'u:nobody:r', src);
  if (isRoot) {
    run('setfattr', '-n', 'trusted.origin', '-v', 'camera', src);
    run('setfattr', '-n', 'security.label', '-v', 'x', src);
  } else {
    t.diagnostic('not root: the trusted and security namespaces are not tried');
  }
  assert.equal(await fileaux.copyXattrs(src, dst), 2);
  assert.equal(xattrs(dst), `# file: ${dst}\nuser.empty=""\nuser.rating="5"\n\n`);

  const bare = file(dir, 'bare.jpg');
  assert.equal(await fileaux.copyXattrs(bare, dst), 0);
  assert.match(xattrs(dst), /user\.rating="5"/);
});

// stat prints a time as seconds and nanoseconds.
const statTime = (p, format) => run('stat', '-c', format, p).trim();

test('setTimes rounds to whole microseconds, halves away from zero, and answers what the file holds', () => {
  const dir = tempDir();
  const p = file(dir, 'a.jpg');
  const cases = [
    // modifiedMs, what stat shows, the modifiedMs returned
    [0, '0.000000000', 0],
    [-0, '0.000000000', 0],
    [0.0004, '0.000000000', 0],
    [0.0005, '0.000001000', 0.001],
    [1.5, '0.001500000', 1.5],
    [1700000000123.4567, '1700000000.123457000', (1700000000 + 0.123457) * 1000],
    [946684799999.9996, '946684800.000000000', 946684800000],
  ];
  for (const [ms, stored, returned] of cases) {
    const times = fileaux.setTimes(p, ms);
    assert.equal(statTime(p, '%.9Y'), stored, `${ms}`);
    assert.equal(times.modifiedMs, returned, `${ms}`);
    assert.deepEqual(fileaux.getTimes(p), times);
  }
  // The latest date is taken; the file system may hold less.
  const latest = fileaux.setTimes(p, 32503680000000);
  assert.equal(latest.modifiedMs, Number(statTime(p, '%Y')) * 1000);
});

test('setTimes refuses a date out of range and then writes nothing', () => {
  const dir = tempDir();
  const p = file(dir, 'a.jpg');
  fileaux.setTimes(p, 1000);
  const outOfRange = { code: 'InvalidArg', message: 'date out of range', isError: true };
  for (const bad of [32503680000000.5, -1, -Number.MIN_VALUE, NaN, Infinity, -Infinity]) {
    assert.deepEqual(thrown(() => fileaux.setTimes(p, bad)), outOfRange, `${bad}`);
    assert.deepEqual(thrown(() => fileaux.setTimes(p, 5000, bad)), outOfRange, `createdMs ${bad}`);
  }
  assert.equal(statTime(p, '%.9Y'), '1.000000000');
  // The file is opened before the dates are looked at.
  assert.deepEqual(thrown(() => fileaux.setTimes(path.join(dir, 'missing'), NaN)),
    { code: 'GenericFailure', message: 'os 2', isError: true });
});

test('the birth time is reported as the file keeps it, never as set', () => {
  const dir = tempDir();
  const p = file(dir, 'a.jpg');
  const birth = statTime(p, '%.9W');
  const times = fileaux.setTimes(p, 86400000, 1000);
  if (birth === '0.000000000') {
    assert.equal('createdMs' in times, false, 'a file system without birth times');
    return;
  }
  const [s, ns] = birth.split('.').map(Number);
  assert.deepEqual(Object.keys(times), ['modifiedMs', 'createdMs']);
  assert.equal(times.createdMs, (s + ns / 1e9) * 1000);
  assert.deepEqual(fileaux.setTimes(p, 86400000, null), times);
});

test('getTimes measures a time before the epoch back from it', () => {
  const dir = tempDir();
  const p = file(dir, 'a.jpg');
  run('touch', '-m', '-d', '1969-12-31 23:59:59.9 UTC', p);
  assert.equal(fileaux.getTimes(p).modifiedMs, -100);
  run('touch', '-m', '-d', '1969-12-31 23:59:58 UTC', p);
  assert.equal(fileaux.getTimes(p).modifiedMs, -2000);
});

// A session leader without a terminal (as the shell's main process may be)
// calls getTimes on a terminal: the call is refused and the terminal does
// not become the process's controlling terminal. Python makes the session
// and the terminal, then runs Node in it.
test('getTimes on a terminal gives the process no controlling terminal', () => {
  const script = `
    const fileaux = require(process.env.FILEAUX_MODULE);
    const tty = () => require('fs').readFileSync('/proc/self/stat', 'utf8').split(') ')[1].split(' ')[4];
    const before = tty();
    let answer;
    try { answer = fileaux.getTimes(process.env.TERMINAL); } catch (e) { answer = e.code + ' ' + e.message; }
    console.log(JSON.stringify({ before, answer, after: tty() }));`;
  const python = [
    'import os, sys',
    'os.setsid()',
    'master, slave = os.openpty()',
    'os.environ["TERMINAL"] = os.ttyname(slave)',
    'os.close(slave)',
    'os.set_inheritable(master, True)',
    'os.execv(sys.argv[1], [sys.argv[1], "-e", sys.argv[2]])',
  ].join('\n');
  const child = spawnSync('python3', ['-c', python, process.execPath, script], { encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), { before: '0', answer: 'GenericFailure InvalidInput', after: '0' });
});

test('fileFlags maps the file attributes to their BSD bits and does not follow a link', async (t) => {
  const dir = tempDir();
  const p = file(dir, 'a.jpg');
  fs.symlinkSync(p, path.join(dir, 'link'));
  assert.equal(await fileaux.fileFlags(p), 0);
  if (spawnSync('chattr', ['+d', p]).status !== 0) {
    t.skip('this file system keeps no file attributes');
    return;
  }
  assert.equal(await fileaux.fileFlags(p), 0x1);
  assert.equal(await fileaux.fileFlags(path.join(dir, 'link')), 0);
  if (isRoot) {
    run('chattr', '+a', p);
    assert.equal(await fileaux.fileFlags(p), 0x1 | 0x4);
    run('chattr', '-a', '+i', p);
    try {
      assert.equal(await fileaux.fileFlags(p), 0x1 | 0x2);
    } finally {
      run('chattr', '-i', p);
    }
  }
  await assert.rejects(fileaux.fileFlags(path.join(dir, 'missing')), { code: 'GenericFailure', message: 'os 2' });
  await assert.rejects(fileaux.fileFlags(`${p}\0`), { code: 'GenericFailure', message: 'InvalidInput' });
});

test('volumeUuid reads the file system UUID, and null where there is none', async (t) => {
  for (const p of ['/nonexistent/photo.jpg', '/proc/self', 'a\0b']) assert.equal(await fileaux.volumeUuid(p), null, p);

  const dir = tempDir();
  const mountPoint = path.join(dir, 'volume');
  fs.mkdirSync(mountPoint);
  const mountImage = (uuid) => {
    const image = path.join(dir, `${uuid}.img`);
    run('mkfs.ext4', '-q', '-F', '-U', uuid, image, '4M');
    return spawnSync('mount', ['-o', 'loop', image, mountPoint]).status === 0;
  };
  if (!isRoot || !mountImage('0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0')) {
    t.skip('mounting a volume needs root and loop devices');
    return;
  }
  try {
    const photo = file(mountPoint, 'photo.jpg');
    fs.symlinkSync('/nonexistent', path.join(mountPoint, 'dangling'));
    for (const p of [mountPoint, photo, path.join(mountPoint, 'dangling')]) {
      assert.equal(await fileaux.volumeUuid(p), '0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0', p);
    }
    // The user nobody may search the folder but not read the file.
    fs.chmodSync(dir, 0o711);
    const folder = path.join(mountPoint, 'private');
    fs.mkdirSync(folder, { mode: 0o711 });
    const secret = file(folder, 'secret.jpg');
    fs.chmodSync(secret, 0o600);
    const module = path.join(dir, 'fileaux.node');
    fs.copyFileSync(MODULE, module);
    fs.chmodSync(module, 0o755);
    const script = `require(${JSON.stringify(module)}).volumeUuid(${JSON.stringify(secret)}).then((u) => console.log(u))`;
    const child = spawnSync(process.execPath, ['-e', script], { uid: 65534, gid: 65534, cwd: '/', encoding: 'utf8' });
    assert.equal(child.status, 0, child.stderr);
    assert.equal(child.stdout.trim(), '0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0');
  } finally {
    run('umount', mountPoint);
  }
  assert.ok(mountImage('clear'));
  try {
    assert.equal(await fileaux.volumeUuid(mountPoint), null);
  } finally {
    run('umount', mountPoint);
  }
});

test('the Windows-only functions answer that the feature is not available', async () => {
  assert.equal(fileaux.driveType('C:\\'), 0);
  const drives = fileaux.logicalDrives();
  assert.deepEqual(drives, []);
  assert.notEqual(fileaux.logicalDrives(), drives);
  assert.equal(fileaux.containerSid('anything'), null);
  const none = {
    streams: 0, streamsFailed: 0, acl: false, aclProtected: false, aclOwn: false, aclUnreadable: false,
    streamsSupported: false, aclsSupported: false,
  };
  const flag = new fileaux.CancelFlag();
  for (const cancel of [undefined, null, flag]) {
    assert.deepEqual(Object.entries(await fileaux.copyWinAttrs('/nonexistent/a', '/nonexistent/b', cancel)),
      Object.entries(none));
  }
  const verdict = await fileaux.verifyAuthenticode('/nonexistent/setup.exe');
  assert.deepEqual(Object.entries(verdict), [['status', 'unsupported'], ['code', 0], ['revocation', 'checked']]);
});

test('grantEngineFolder answers badArgs at the first failed check, else unsupported', async () => {
  const good = ['f', 'S-1-15-2-1234567890-12', 0x1200A9, 3];
  const cases = [
    [good, 'unsupported'],
    [[...good, null], 'unsupported'],
    [['f', 'S-1-15-2-12', 0x1200A9, 3], 'unsupported'],
    [['f', 'S-1-15-2-1', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-2-2', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-2-', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-2-12-', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-2-12--3', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-2-12345678901', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-2-12a', 0x1200A9, 3], 'badArgs'],
    [['f', 'S-1-15-3-12', 0x1200A9, 3], 'badArgs'],
    [['f', good[1], 0x1200A8, 3], 'badArgs'],
    [['f', good[1], 0x1200A9 + 2 ** 32, 3], 'unsupported'],
    [['f', good[1], 0x1200A9, 2], 'badArgs'],
    [['', good[1], 0x1200A9, 3], 'badArgs'],
    [[...good, Array.from({ length: 32 }, (_, i) => `n${i}`)], 'unsupported'],
    [[...good, Array.from({ length: 33 }, (_, i) => `n${i}`)], 'badArgs'],
    [[...good, ['a-b_c.d9', 'x'.repeat(64)]], 'unsupported'],
    [[...good, ['']], 'badArgs'],
    [[...good, ['.hidden']], 'badArgs'],
    [[...good, ['with space']], 'badArgs'],
    [[...good, ['x'.repeat(65)]], 'badArgs'],
    [[...good, ['caf\u00e9']], 'badArgs'],
  ];
  for (const [args, answer] of cases) {
    assert.equal(await fileaux.grantEngineFolder(...args), answer, JSON.stringify(args));
  }
});

test('CancelFlag is made with new, and cancel can be called again', () => {
  const flag = new fileaux.CancelFlag();
  assert.equal(flag.cancel(), undefined);
  assert.equal(flag.cancel(), undefined);
  assert.throws(() => fileaux.CancelFlag(), TypeError);
});

test('many calls in flight at once all settle', async () => {
  const dir = tempDir();
  const src = file(dir, 'src.jpg');
  run('setfattr', '-n', 'user.rating', '-v', '5', src);
  const calls = [];
  for (let i = 0; i < 64; ++i) {
    const dst = file(dir, `dst${i}.jpg`);
    calls.push(fileaux.copyXattrs(src, dst), fileaux.copyAcl(src, dst, ...ids(dst)), fileaux.fileFlags(dst));
    calls.push(fileaux.copyXattrs(src, path.join(dir, 'missing')).catch((e) => e.message));
  }
  const results = await Promise.all(calls);
  assert.equal(results.filter((r) => r === 1).length, 64);
  assert.equal(results.filter((r) => r === 'os 2').length, 64);
});

// The same calls made by a process of the user nobody, so that the
// permission checks bite even when the tests run as root.
test('what the user nobody may not do fails with the errno of the refusal', { skip: !isRoot && 'needs root' }, () => {
  const dir = tempDir();
  fs.chmodSync(dir, 0o755);
  const secret = file(dir, 'secret.jpg');
  fs.chmodSync(secret, 0o600);
  const rootOwned = file(dir, 'root.jpg');
  fs.chmodSync(rootOwned, 0o644);
  fileaux.setTimes(rootOwned, 1000);
  run('setfattr', '-n', 'user.rating', '-v', '5', rootOwned);
  const own = file(dir, 'own.jpg');
  run('setfattr', '-n', 'user.note', '-v', 'mine', own);
  fs.chownSync(own, 65534, 65534);

  // The child loads its own copy from the open folder: the build folder
  // may be closed to other users.
  const module = path.join(dir, 'fileaux.node');
  fs.copyFileSync(MODULE, module);
  fs.chmodSync(module, 0o755);
  const script = `
    const fileaux = require(${JSON.stringify(module)});
    const answer = (call) => { try { return call(); } catch (e) { return e.code + ' ' + e.message; } };
    (async () => {
      const out = {
        getTimes: answer(() => fileaux.getTimes(${JSON.stringify(secret)})),
        setTimes: answer(() => fileaux.setTimes(${JSON.stringify(rootOwned)}, 5000)),
        copyXattrs: await fileaux.copyXattrs(${JSON.stringify(rootOwned)}, ${JSON.stringify(own)}),
        copyXattrsOnto: await fileaux.copyXattrs(${JSON.stringify(own)}, ${JSON.stringify(rootOwned)}),
        fromSecret: await fileaux.copyXattrs(${JSON.stringify(secret)}, ${JSON.stringify(own)}).catch((e) => e.message),
      };
      console.log(JSON.stringify(out));
    })();`;
  const child = spawnSync(process.execPath, ['-e', script], { uid: 65534, gid: 65534, cwd: dir, encoding: 'utf8' });
  assert.equal(child.status, 0, child.stderr);
  assert.deepEqual(JSON.parse(child.stdout), {
    getTimes: `GenericFailure os ${os.constants.errno.EACCES}`,
    setTimes: `GenericFailure os ${os.constants.errno.EPERM}`,
    copyXattrs: 1,
    copyXattrsOnto: 0,
    fromSecret: `os ${os.constants.errno.EACCES}`,
  });
  assert.equal(statTime(rootOwned, '%.9Y'), '1.000000000');
});

// Every function, every argument position, values no caller should send:
// each call throws an Error, returns, or returns a promise that settles.
test('hostile arguments are answered, never a crash', async () => {
  const throwingElement = ['a'];
  Object.defineProperty(throwingElement, 1, { get() { throw new Error('element getter'); }, enumerable: true });
  const throwingLength = new Proxy([], { get(t, k) { if (k === 'length') throw new Error('length trap'); return t[k]; } });
  const hostile = [
    undefined, null, true, 0, -0, NaN, Infinity, -1, 2 ** 53, 0x1200A9, 3, -(2n ** 64n), 2n ** 64n, 0n,
    '', '\0', '\uD800', 'x'.repeat(70000), '/', '/proc/self/mem', Symbol('s'), {}, [], [''], throwingElement,
    throwingLength, () => {}, new fileaux.CancelFlag(), Object.create(null), new Proxy({}, {}),
  ];
  const valid = ['/nonexistent/a', '/nonexistent/b', 0n, 0n, null];
  const functions = Object.entries(fileaux).filter(([name]) => name[0] === name[0].toLowerCase());
  let calls = 0;
  for (const [name, fn] of functions) {
    for (let position = 0; position < 5; ++position) {
      for (const value of hostile) {
        const args = [...valid];
        args[position] = value;
        let result;
        try {
          result = fn(...args);
        } catch (e) {
          assert.ok(e instanceof Error, `${name} threw a non-Error`);
          continue;
        }
        if (result instanceof Promise) await result.catch((e) => assert.ok(e instanceof Error, name));
        ++calls;
      }
    }
  }
  assert.ok(calls > 0);
});
