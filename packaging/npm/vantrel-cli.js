#!/usr/bin/env node
// Starts the vantrel-cli executable of this platform, which npm installed
// as one of the main package's optional dependencies (the one whose os and
// cpu match), with the arguments, standard streams and exit status passed
// through unchanged.
'use strict';

const { spawn } = require('child_process');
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
  if (signal) {
    // Ended by a signal: end by the same one, so the caller sees it.
    process.kill(process.pid, signal);
    return;
  }
  process.exit(code);
});
