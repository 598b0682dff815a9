#!/usr/bin/env node
// Starts the vantrel-cli executable of this platform, which npm installed
// as one of the main package's optional dependencies (the one whose os and
// cpu match), with the arguments, standard streams and exit status passed
// through unchanged.
'use strict';

const { spawn } = require('child_process');
const os = require('os');
const path = require('path');

const platformPackage = `vantrel-cli-${process.platform}-${process.arch}`;
const exeName = process.platform === 'win32' ? 'vantrel-cli.exe' : 'vantrel-cli';

let exe;
try {
  exe = path.join(path.dirname(require.resolve(`${platformPackage}/package.json`)), 'bin', exeName);
} catch {
  process.stderr.write(
    `vantrel-cli: no executable for ${process.platform} ${process.arch}: ` +
      `the package ${platformPackage} is not installed\n`);
  process.exit(1);
}

// Ctrl-C at a terminal reaches the child as well (same process group); the
// child decides how to end and this process ends the same way. Termination
// requests sent to this process alone are handed on.
const ignore = () => {};
// Signals that cannot end this process when it raises them on itself.
const kept = new Set(['SIGPIPE', 'SIGUSR1']);
const handOn = (signal) => () => child.kill(signal);
process.on('SIGINT', ignore);
const forwarded = ['SIGTERM', 'SIGHUP'].map((signal) => [signal, handOn(signal)]);
for (const [signal, handler] of forwarded) process.on(signal, handler);

const child = spawn(exe, process.argv.slice(2), { stdio: 'inherit' });
child.on('error', (err) => {
  process.stderr.write(`vantrel-cli: cannot start ${exe}: ${err.message}\n`);
  process.exit(1);
});
child.on('exit', (code, signal) => {
  process.removeListener('SIGINT', ignore);
  for (const [name, handler] of forwarded) process.removeListener(name, handler);
  if (!signal) process.exit(code);
  // Ended by a signal: end by the same one, so the caller sees it. Node
  // keeps a few signals from ending it (SIGPIPE is ignored; SIGUSR1 starts
  // its debugger, which listens on a port), so those are not raised; any
  // other that still leaves this process running (ignored when it was
  // started) is checked for once it has been delivered. Either way the
  // status is the one a shell gives a process that a signal ended.
  const status = 128 + (os.constants.signals[signal] || 0);
  if (!kept.has(signal)) {
    try {
      process.kill(process.pid, signal);
    } catch {
      // Not deliverable: the status below says what happened.
    }
  }
  setImmediate(() => process.exit(status));
});
