// The JavaScript interface of fileaux.node, for shells written in
// TypeScript: `const fileaux = require(".../fileaux.node") as typeof import(".../fileaux")`.
//
// Every promise rejects, and every synchronous function throws, a
// FileauxError. File ids are the BigInt inode and device numbers of the file
// the shell wrote (fs.statSync(path, { bigint: true }).ino and .dev).

/** The Node-API status names an error's `code` can carry. */
export type StatusName =
  | 'Ok' | 'InvalidArg' | 'ObjectExpected' | 'StringExpected' | 'NameExpected' | 'FunctionExpected'
  | 'NumberExpected' | 'BooleanExpected' | 'ArrayExpected' | 'GenericFailure' | 'PendingException'
  | 'Cancelled' | 'EscapeCalledTwice' | 'HandleScopeMismatch' | 'CallbackScopeMismatch' | 'QueueFull'
  | 'Closing' | 'BigintExpected' | 'DateExpected' | 'ArrayBufferExpected'
  | 'DetachableArraybufferExpected' | 'WouldDeadlock' | 'NoExternalBuffersAllowed' | 'Unknown';

/**
 * A failure. Failed file operations carry code "GenericFailure" and a
 * message of "os <errno>", "InvalidInput" or "InvalidData", never a path.
 */
export interface FileauxError extends Error {
  code: StatusName;
}

export interface CopyAclResult {
  /** The source has an extended ACL, readable or not. */
  had: boolean;
  /** The source's ACL does not inherit, or holds an entry of its own. */
  protected: boolean;
  /** The ACL was written to the destination and reads back the same. */
  copied: boolean;
  /** The source has an ACL that could not be read. */
  unreadable: boolean;
  /** The source's ACL denies deletion or a change of security; nothing was written. */
  blocksRemoval: boolean;
}

/** Milliseconds since 1970-01-01T00:00:00 UTC, negative before it. */
export interface FileTimes {
  modifiedMs: number;
  /** Present only where the file system knows a creation time. */
  createdMs?: number;
}

export interface CopyWinAttrsResult {
  streams: number;
  streamsFailed: number;
  acl: boolean;
  aclProtected: boolean;
  aclOwn: boolean;
  aclUnreadable: boolean;
  streamsSupported: boolean;
  aclsSupported: boolean;
}

/** Who signed a file; each field only when known. */
export interface AuthenticodeSubject {
  cn?: string;
  o?: string;
  l?: string;
  c?: string;
}

export interface AuthenticodeResult {
  /** "unsupported" where the platform cannot check signatures. */
  status: string;
  code: number;
  revocation: string;
  subject?: AuthenticodeSubject;
}

/** Copies the source's extended ACL onto the file the shell wrote (dst, ino, dev). */
export declare function copyAcl(src: string, dst: string, ino: bigint, dev: bigint): Promise<CopyAclResult>;
/** Empties the written file's ACL when it would stop the file's removal; true when it did. */
export declare function clearAcl(path: string, ino: bigint, dev: bigint): Promise<boolean>;
export declare function getTimes(path: string): FileTimes;
/** Sets the times (0 to 32,503,680,000,000 ms) and returns those read back; null or undefined createdMs leaves that time. */
export declare function setTimes(path: string, modifiedMs: number, createdMs?: number | null): FileTimes;
/** A Windows drive type; 0 elsewhere. */
export declare function driveType(path: string): number;
/** The path's own file flags, a final symbolic link not followed. */
export declare function fileFlags(path: string): Promise<number>;
/** Copies the source's extended attributes onto dst; resolves with how many it wrote. */
export declare function copyXattrs(src: string, dst: string): Promise<number>;
/** The UUID of the volume holding path, upper-case 8-4-4-4-12 hexadecimal, or null; never rejects. */
export declare function volumeUuid(path: string): Promise<string | null>;
export declare function copyWinAttrs(src: string, dst: string, cancel?: CancelFlag | null): Promise<CopyWinAttrsResult>;
/** The Windows drives; an empty array elsewhere. */
export declare function logicalDrives(): string[];
export declare function verifyAuthenticode(path: string): Promise<AuthenticodeResult>;
/** A Windows AppContainer's SID; null elsewhere. */
export declare function containerSid(name: string): string | null;
/** "badArgs" for arguments that fail its checks; "unsupported" where the platform cannot grant. */
export declare function grantEngineFolder(
  folder: string, sid: string, mask: number, inherit: number, names?: readonly string[] | null,
): Promise<string>;

/** A flag the shell sets to ask copyWinAttrs to stop; once set it stays set. */
export declare class CancelFlag {
  constructor();
  cancel(): void;
}

// The classes of the promise work; none can be constructed.
export declare class CopyAclTask { private constructor(); }
export declare class ClearAclTask { private constructor(); }
export declare class FileFlagsTask { private constructor(); }
export declare class CopyXattrsTask { private constructor(); }
export declare class VolumeUuidTask { private constructor(); }
export declare class CopyWinAttrsTask { private constructor(); }
export declare class VerifyAuthenticodeTask { private constructor(); }
export declare class GrantEngineFolderTask { private constructor(); }
