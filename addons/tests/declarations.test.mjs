// The type declarations against the built modules: every export declared,
// nothing declared that the module lacks, and the results the modules give
// here carry the declared properties with the declared types.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const require = createRequire(import.meta.url);
const { FILEAUX_MODULE, BELLGATE_MODULE, TYPESCRIPT } = process.env;
assert.ok(FILEAUX_MODULE && BELLGATE_MODULE && TYPESCRIPT, 'FILEAUX_MODULE, BELLGATE_MODULE and TYPESCRIPT must be set');
const ts = require(TYPESCRIPT);
const addons = path.dirname(path.dirname(fileURLToPath(import.meta.url)));

// The declaration file's exported values (functions and classes) and its
// interfaces, each as { name: { type, optional } }.
function readDeclarations(file) {
  const source = ts.createSourceFile(file, fs.readFileSync(file, 'utf8'), ts.ScriptTarget.ES2020, true);
  const values = [];
  const interfaces = {};
  for (const statement of source.statements) {
    const exported = statement.modifiers?.some((m) => m.kind === ts.SyntaxKind.ExportKeyword);
    if (!exported) continue;
    if (ts.isFunctionDeclaration(statement) || ts.isClassDeclaration(statement)) values.push(statement.name.text);
    if (ts.isInterfaceDeclaration(statement)) {
      interfaces[statement.name.text] = Object.fromEntries(statement.members.map((m) => [
        m.name.text, { type: m.type.getText(source), optional: Boolean(m.questionToken) },
      ]));
    }
  }
  return { values: values.sort(), interfaces };
}

const fileauxTypes = readDeclarations(path.join(addons, 'fileaux', 'fileaux.d.ts'));
const bellgateTypes = readDeclarations(path.join(addons, 'bellgate', 'bellgate.d.ts'));
const fileaux = require(FILEAUX_MODULE);
const bellgate = require(BELLGATE_MODULE);

test('each module exports exactly what its declarations name', () => {
  assert.deepEqual(fileauxTypes.values, Object.keys(fileaux).sort());
  assert.deepEqual(bellgateTypes.values, Object.keys(bellgate).sort());
});

const folders = [];
after(() => folders.forEach((d) => fs.rmSync(d, { recursive: true, force: true })));

// A result matches an interface when it has every required property, no
// undeclared one, and each value is of its declared primitive type.
function assertShape(value, interfaceName) {
  const declared = fileauxTypes.interfaces[interfaceName];
  assert.ok(declared, interfaceName);
  for (const [name, { optional }] of Object.entries(declared)) {
    if (!optional) assert.ok(Object.hasOwn(value, name), `${interfaceName}.${name} is missing`);
  }
  for (const [name, got] of Object.entries(value)) {
    assert.ok(declared[name], `${interfaceName} does not declare ${name}`);
    const type = declared[name].type;
    if (['boolean', 'number', 'string'].includes(type)) assert.equal(typeof got, type, `${interfaceName}.${name}`);
  }
}

test('the results carry the declared properties with the declared types', async () => {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'declarations-'));
  folders.push(dir);
  const src = path.join(dir, 'photo.jpg');
  const dst = path.join(dir, 'photo-small.jpg');
  fs.writeFileSync(src, 'photo');
  fs.writeFileSync(dst, 'small');
  const { ino, dev } = fs.statSync(dst, { bigint: true });
  const cases = [
    ['CopyAclResult', await fileaux.copyAcl(src, dst, ino, dev)],
    ['FileTimes', fileaux.getTimes(src)],
    ['FileTimes', fileaux.setTimes(dst, 1000, 500)],
    ['CopyWinAttrsResult', await fileaux.copyWinAttrs(src, dst)],
    ['AuthenticodeResult', await fileaux.verifyAuthenticode(src)],
  ];
  for (const [name, value] of cases) assertShape(value, name);
});
