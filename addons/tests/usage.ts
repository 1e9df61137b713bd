// A shell's use of both modules, typed by their declarations; tsc --noEmit
// checks it. Each @ts-expect-error line is a misuse the declarations must
// refuse: tsc fails when one of them is accepted.
import type * as Fileaux from '../fileaux/fileaux';
import type * as Bellgate from '../bellgate/bellgate';

declare function require(id: string): unknown;
const fileaux = require('/opt/kestrova/lib/kestrova/fileaux.node') as typeof Fileaux;
const bellgate = require('/opt/kestrova/lib/kestrova/bellgate.node') as typeof Bellgate;

export async function copyAttributes(src: string, dst: string, ino: bigint, dev: bigint): Promise<boolean> {
  const acl: Fileaux.CopyAclResult = await fileaux.copyAcl(src, dst, ino, dev);
  const flags: boolean[] = [acl.had, acl.protected, acl.copied, acl.unreadable, acl.blocksRemoval];
  // @ts-expect-error file ids are BigInts
  await fileaux.copyAcl(src, dst, 5, dev);
  const cleared: boolean = await fileaux.clearAcl(dst, ino, dev);
  const xattrs: number = await fileaux.copyXattrs(src, dst);
  const fileFlags: number = await fileaux.fileFlags(src);
  const uuid: string | null = await fileaux.volumeUuid(src);
  // @ts-expect-error a volume may have no UUID
  const surely: string = await fileaux.volumeUuid(src);

  const times: Fileaux.FileTimes = fileaux.getTimes(src);
  fileaux.setTimes(dst, times.modifiedMs, times.createdMs);
  fileaux.setTimes(dst, times.modifiedMs, null);
  const modified: number = fileaux.setTimes(dst, 0).modifiedMs;
  // @ts-expect-error a creation time is not always known
  const created: number = times.createdMs;
  // @ts-expect-error times are numbers of milliseconds
  fileaux.setTimes(dst, new Date());

  try {
    fileaux.getTimes('/no/such/file');
  } catch (e) {
    const error = e as Fileaux.FileauxError;
    if (error.code === 'GenericFailure' && error.message === 'os 2') return false;
    // @ts-expect-error codes are Node-API status names
    if (error.code === 'ENOENT') return false;
  }
  return flags.every(Boolean) && cleared && xattrs + fileFlags + modified + created > 0 && uuid === surely;
}

export async function windowsOnly(folder: string, sid: string): Promise<string> {
  const cancel = new fileaux.CancelFlag();
  const copy: Fileaux.CopyWinAttrsResult = await fileaux.copyWinAttrs('a', 'b', cancel);
  await fileaux.copyWinAttrs('a', 'b');
  cancel.cancel();
  // @ts-expect-error only a CancelFlag cancels
  await fileaux.copyWinAttrs('a', 'b', { cancelled: true });
  const drives: string[] = fileaux.logicalDrives();
  const type: number = fileaux.driveType('C:\\');
  const container: string | null = fileaux.containerSid('engine');
  const signature: Fileaux.AuthenticodeResult = await fileaux.verifyAuthenticode('x.exe');
  const signer: string | undefined = signature.subject?.cn;
  const granted: string = await fileaux.grantEngineFolder(folder, sid, 0x1200a9, 3, ['Kestrova']);
  await fileaux.grantEngineFolder(folder, sid, 0x1200a9, 3);
  // @ts-expect-error names are a list of strings
  await fileaux.grantEngineFolder(folder, sid, 0x1200a9, 3, 'Kestrova');
  // @ts-expect-error the task classes cannot be constructed
  new fileaux.CopyAclTask();
  return [copy.streams, drives.length, type, container, signature.status, signer, granted].join();
}

export function askTheUser(done: (allowed: boolean) => void): void {
  bellgate.status((code, value) => {
    const status: 0 | 1 | 2 | 3 | 4 = value;
    if (code === 0 && status === 2) done(true);
  });
  bellgate.request((code, value) => done(code === 0 && value === 1));
  bellgate.authenticate('Confirm the export', function (this: undefined, code: number, value: number) {
    done(code === 0 && value === 1);
  });
  // @ts-expect-error authenticate needs a reason
  bellgate.authenticate(() => done(false));
  // @ts-expect-error the callback is needed
  bellgate.status();
  // @ts-expect-error the answer is two numbers
  bellgate.request((code: string) => done(code === '0'));
}
