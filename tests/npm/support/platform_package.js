// A stand-in for the platform package npm installs beside the main one
// (vantrel-cli-<platform>-<cpu>), in a folder that the code under test
// searches: a node_modules folder above it, or NODE_PATH.
'use strict';

const fs = require('fs');
const path = require('path');

const packageName = `vantrel-cli-${process.platform}-${process.arch}`;

const quote = (text) => `'${text.replace(/'/g, `'\\''`)}'`;

// Makes <root>/<package>/ whose bin/vantrel-cli is a shell script running
// `script`, or one starting the executable `target` after writing its
// arguments, one a line, to the file `recordArgs` (when given). Returns the
// environment that lets a child process find it through NODE_PATH.
function makePlatformPackage(root, { target, recordArgs, script }) {
  const dir = path.join(root, packageName);
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: packageName, version: '0.0.0' }));
  const exe = path.join(dir, 'bin', 'vantrel-cli');
  let body = script;
  if (target) {
    body = `${recordArgs ? `printf '%s\\n' "$@" >>${quote(recordArgs)}\n` : ''}exec ${quote(target)} "$@"`;
  }
  fs.writeFileSync(exe, `#!/bin/sh\n${body}\n`, { mode: 0o755 });
  return { NODE_PATH: root, exe };
}

module.exports = { makePlatformPackage, packageName };
