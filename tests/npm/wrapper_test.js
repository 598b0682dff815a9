// The bin wrapper of the main npm package: the platform executable's exit
// status or signal becomes the wrapper's own, as a shell would report the
// executable alone.
'use strict';

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { test } = require('node:test');
const { makePlatformPackage } = require('./support/platform_package');

const wrapper = path.join(__dirname, '..', '..', 'packaging', 'npm', 'bin', 'vantrel-cli.js');

function runWrapper(script) {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-wrapper-'));
  try {
    const { NODE_PATH } = makePlatformPackage(root, { script });
    return spawnSync(process.execPath, [wrapper, 'upload'], {
      env: { ...process.env, NODE_PATH },
      encoding: 'utf8',
      timeout: 60000,
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
}

const cases = [
  // Node ignores SIGPIPE and starts its debugger on SIGUSR1: raised on
  // itself, neither would end the wrapper.
  { name: 'SIGPIPE', script: 'kill -PIPE $$', status: 128 + 13, signal: null },
  { name: 'SIGUSR1', script: 'kill -USR1 $$', status: 128 + 10, signal: null },
  { name: 'SIGTERM', script: 'kill -TERM $$', status: null, signal: 'SIGTERM' },
  { name: 'SIGKILL', script: 'kill -KILL $$', status: null, signal: 'SIGKILL' },
  { name: 'exit 0', script: 'exit 0', status: 0, signal: null },
  { name: 'exit 1', script: 'exit 1', status: 1, signal: null },
  { name: 'exit 3', script: 'exit 3', status: 3, signal: null },
];

for (const c of cases) {
  test(`the executable ended by ${c.name}`, () => {
    const r = runWrapper(c.script);
    assert.strictEqual(r.error, undefined);
    assert.deepStrictEqual({ status: r.status, signal: r.signal }, { status: c.status, signal: c.signal });
    // Nothing of Node's own (a debugger starting) reaches the streams.
    assert.strictEqual(r.stderr, '');
  });
}

test('arguments reach the executable unchanged', () => {
  const r = runWrapper('printf "%s|" "$@"');
  assert.strictEqual(r.status, 0);
  assert.strictEqual(r.stdout, 'upload|');
});

test('no platform package: the launcher says which one is missing', () => {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-wrapper-'));
  try {
    const r = spawnSync(process.execPath, [wrapper, '--version'], {
      env: { ...process.env, NODE_PATH: root },
      encoding: 'utf8',
    });
    assert.strictEqual(r.status, 1);
    assert.strictEqual(
      r.stderr,
      `vantrel-cli: no executable for ${process.platform} ${process.arch}: ` +
        `the package vantrel-cli-${process.platform}-${process.arch} is not installed\n`,
    );
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});
