// A stand-in for the platform package npm installs beside the main one
// (vantrel-cli-<platform>-<cpu>), in a folder of its own that the code under
// test finds through NODE_PATH, the way it finds the real one in
// node_modules.
'use strict';

const fs = require('fs');
const path = require('path');

const packageName = `vantrel-cli-${process.platform}-${process.arch}`;

// Makes <root>/<package>/ whose bin/vantrel-cli is the file `target` links
// to, or a shell script running `script`. Returns the environment that
// lets a child process find it.
function makePlatformPackage(root, { target, script }) {
  const dir = path.join(root, packageName);
  fs.mkdirSync(path.join(dir, 'bin'), { recursive: true });
  fs.writeFileSync(path.join(dir, 'package.json'), JSON.stringify({ name: packageName, version: '0.0.0' }));
  const exe = path.join(dir, 'bin', 'vantrel-cli');
  if (target) {
    fs.symlinkSync(target, exe);
  } else {
    fs.writeFileSync(exe, `#!/bin/sh\n${script}\n`, { mode: 0o755 });
  }
  return { NODE_PATH: root, exe };
}

module.exports = { makePlatformPackage, packageName };
