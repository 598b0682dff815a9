// The one place that knows where the vantrel-cli executable of this machine
// lies and how its ending becomes an exit status: shared by the `bin`
// launcher, the hvigor plugin and the CI script, so that all three find the
// same file, say the same when it is missing and report the same status.
'use strict';

const os = require('os');
const path = require('path');

const platformPackage = `vantrel-cli-${process.platform}-${process.arch}`;
const exeName = process.platform === 'win32' ? 'vantrel-cli.exe' : 'vantrel-cli';

// The executable of the platform package npm installed beside the main
// package (the optional dependency whose os and cpu match this machine):
// { exe } when the package is there, else { error } saying what is missing.
function findExecutable() {
  try {
    const manifest = require.resolve(`${platformPackage}/package.json`);
    return { exe: path.join(path.dirname(manifest), 'bin', exeName) };
  } catch {
    return {
      error:
        `vantrel-cli: no executable for ${process.platform} ${process.arch}: ` +
        `the package ${platformPackage} is not installed`,
    };
  }
}

// The status a shell reports for a process that ended with `code`, or was
// ended by `signal`: 128 + the signal's number.
function exitStatus(code, signal) {
  if (signal) return 128 + (os.constants.signals[signal] || 0);
  return code === null || code === undefined ? 1 : code;
}

// Signals that cannot end a Node process that raises them on itself: Node
// ignores SIGPIPE, and SIGUSR1 starts its debugger (which then listens on a
// port).
const kKeptByNode = new Set(['SIGPIPE', 'SIGUSR1']);

// Ends this process the way the child ended: with its status, or by its
// signal, raised again here so that the caller sees the signal itself.
// Where that cannot end this process (a signal Node keeps, or one ignored
// when this process started), it exits with the shell's status for that
// signal once the signal has been delivered.
function endLike(code, signal) {
  if (!signal) process.exit(exitStatus(code, null));
  if (!kKeptByNode.has(signal)) {
    try {
      process.kill(process.pid, signal);
    } catch {
      // Not deliverable here: the status below says what happened.
    }
  }
  setImmediate(() => process.exit(exitStatus(null, signal)));
}

// While the child runs: Ctrl-C at a terminal reaches it as well (same
// process group), so this process ignores SIGINT and lets the child decide
// how to end; termination requests sent to this process alone are handed
// on. Installed before the child is started (a request that arrives in
// between is handed on once `attach` names the child); `restore` puts the
// default handling back.
function handOnSignals() {
  let child = null;
  const pending = [];
  const ignore = () => {};
  const forwarded = ['SIGTERM', 'SIGHUP'].map((signal) => [
    signal,
    () => (child ? child.kill(signal) : pending.push(signal)),
  ]);
  process.on('SIGINT', ignore);
  for (const [signal, handler] of forwarded) process.on(signal, handler);
  return {
    attach(started) {
      child = started;
      for (const signal of pending.splice(0)) child.kill(signal);
    },
    restore() {
      process.removeListener('SIGINT', ignore);
      for (const [signal, handler] of forwarded) process.removeListener(signal, handler);
    },
  };
}

module.exports = { endLike, exitStatus, findExecutable, handOnSignals };
