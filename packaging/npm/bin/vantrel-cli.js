#!/usr/bin/env node
// Starts the vantrel-cli executable of this platform, which npm installed
// as one of the main package's optional dependencies (the one whose os and
// cpu match), with the arguments, standard streams and exit status passed
// through unchanged.
'use strict';

const { spawn } = require('child_process');
const { endLike, findExecutable, handOnSignals } = require('../lib/executable');

const found = findExecutable();
if (found.error) {
  process.stderr.write(`${found.error}\n`);
  process.exit(1);
}

const signals = handOnSignals();
const child = spawn(found.exe, process.argv.slice(2), { stdio: 'inherit' });
signals.attach(child);
child.on('error', (err) => {
  process.stderr.write(`vantrel-cli: cannot start ${found.exe}: ${err.message}\n`);
  process.exit(1);
});
child.on('exit', (code, signal) => {
  signals.restore();
  endLike(code, signal);
});
