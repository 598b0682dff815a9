// What the build made that the npm tests drive: the vantrel-cli executable
// and the example project (built into <build>/examples/harmony-app with its
// native libraries). ctest names both; run by hand, the build/ folder of
// this checkout is used.
'use strict';

const fs = require('fs');
const path = require('path');

const repo = path.join(__dirname, '..', '..', '..');

function built(variable, fallback) {
  const file = process.env[variable] || path.join(repo, 'build', fallback);
  if (!fs.existsSync(file)) throw new Error(`${file} not found: build first (scripts/build.sh) or set ${variable}`);
  return file;
}

const builtExecutable = () => built('VANTREL_CLI_BINARY', 'vantrel-cli');
const exampleProject = () => built('VANTREL_EXAMPLE_DIR', path.join('examples', 'harmony-app'));

// A copy of the example project in `dir`, to be written into freely.
function copyExample(dir) {
  fs.cpSync(exampleProject(), dir, { recursive: true });
  return dir;
}

module.exports = { builtExecutable, copyExample, exampleProject, repo };
