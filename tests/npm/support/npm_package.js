// The main npm package as npm installs it into a project:
// <root>/node_modules/vantrel-cli holding the files its package.json lists,
// beside the platform package (a stand-in starting the built executable)
// and, when asked, stand-ins of hvigor's own packages.
'use strict';

const fs = require('fs');
const path = require('path');
const { repo } = require('./built');
const { makePlatformPackage } = require('./platform_package');

const source = path.join(repo, 'packaging', 'npm');

// Installs into <root>/node_modules; `exe` (with `recordArgs`) as for
// makePlatformPackage, none to leave the platform package out. With
// `hvigor`, @ohos/hvigor and @ohos/hvigor-ohos-plugin are modules whose
// exports the test fills in (`hvigor`, `OhosPluginId`). Returns the paths.
function installMainPackage(root, { exe, recordArgs, hvigor = false } = {}) {
  const modules = path.join(root, 'node_modules');
  const main = path.join(modules, 'vantrel-cli');
  const manifest = JSON.parse(fs.readFileSync(path.join(source, 'package.json'), 'utf8'));
  fs.mkdirSync(main, { recursive: true });
  fs.copyFileSync(path.join(source, 'package.json'), path.join(main, 'package.json'));
  for (const entry of manifest.files) {
    fs.cpSync(path.join(source, entry), path.join(main, entry), { recursive: true });
  }
  if (exe) makePlatformPackage(modules, { target: exe, recordArgs });
  const standIns = {};
  if (hvigor) {
    for (const name of ['hvigor', 'hvigor-ohos-plugin']) {
      const dir = path.join(modules, '@ohos', name);
      fs.mkdirSync(dir, { recursive: true });
      fs.writeFileSync(path.join(dir, 'index.js'), 'module.exports = {};\n');
      standIns[name] = path.join(dir, 'index.js');
    }
  }
  return { modules, main, standIns };
}

module.exports = { installMainPackage };
