// The JavaScript interface of bellgate.node, for shells written in
// TypeScript: `const bellgate = require(".../bellgate.node") as typeof import(".../bellgate")`.
//
// Each function returns at once; its callback is called later, exactly once,
// on the JavaScript thread, with `this` undefined. Code 0: the system
// answered, and value is the answer; code 1: no answer could be had. An
// exception the callback throws reaches process.on('uncaughtException').
// A missing or wrongly typed argument throws a TypeError and nothing answers.

export type AnswerCode = 0 | 1;

/** value: 0 not determined, 1 denied, 2 authorized, 3 provisional, 4 ephemeral (0 with code 1). */
export type StatusCallback = (this: undefined, code: AnswerCode, value: 0 | 1 | 2 | 3 | 4) => void;
/** value: 1 when the permission was granted; code 1 when the system reported an error. */
export type RequestCallback = (this: undefined, code: AnswerCode, value: 0 | 1) => void;
/** value: 1 when the user proved they own the device. */
export type AuthenticateCallback = (this: undefined, code: AnswerCode, value: 0 | 1) => void;

/** Whether the application may post notifications. */
export declare function status(callback: StatusCallback): void;
/** Asks the user for permission to post notifications with alerts and sounds. */
export declare function request(callback: RequestCallback): void;
/** Asks the user to prove they own the device; reason is shown in the dialog (its first 511 bytes). */
export declare function authenticate(reason: string, callback: AuthenticateCallback): void;
