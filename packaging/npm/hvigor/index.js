// vantrel-cli/hvigor: the hvigor plugin that uploads a HarmonyOS NEXT
// build's source maps, name caches and symbol files after packaging.
//
//   import { vantrelUpload } from 'vantrel-cli/hvigor';
//   export default { system: appTasks, plugins: [vantrelUpload({ /* options */ })] };
//
// hvigor's own packages are taken from inside hvigor only when the plugin is
// applied, never when it is loaded, with the documented plugin ids as the
// fallback, so this file needs nothing beyond Node to load.
'use strict';

const { spawn } = require('child_process');
const { createRequire } = require('module');
const path = require('path');
const { findExecutable } = require('../lib/executable');
const { createPlugin } = require('./plugin');

// The values of OhosPluginId that hvigor's documentation names.
const kDocumentedPluginIds = Object.freeze({
  OHOS_APP_PLUGIN: 'com.ohos.app',
  OHOS_HAP_PLUGIN: 'com.ohos.hap',
  OHOS_HSP_PLUGIN: 'com.ohos.hsp',
  OHOS_HAR_PLUGIN: 'com.ohos.har',
});

// A package of hvigor's, looked up from this file, then from hvigor's own
// entry point and the project folder (hvigor installs this package in a
// folder of its own); null when none has it.
function fromHvigor(name) {
  const bases = [__filename];
  if (require.main && require.main.filename) bases.push(require.main.filename);
  bases.push(path.join(process.cwd(), 'hvigorfile.js'));
  for (const base of bases) {
    try {
      return createRequire(base)(name);
    } catch {
      // not reachable from there
    }
  }
  return null;
}

const hostInHvigor = {
  hvigor: () => {
    const module = fromHvigor('@ohos/hvigor');
    return (module && module.hvigor) || null;
  },
  pluginIds: () => {
    const module = fromHvigor('@ohos/hvigor-ohos-plugin');
    const ids = module && module.OhosPluginId;
    const value = (name) => (ids && typeof ids[name] === 'string' ? ids[name] : kDocumentedPluginIds[name]);
    return Object.fromEntries(Object.keys(kDocumentedPluginIds).map((name) => [name, value(name)]));
  },
  env: () => process.env,
  findExecutable,
  spawn,
  log: (line) => console.log(line),
};

// The plugin; see index.d.ts for the options.
function vantrelUpload(options) {
  return createPlugin(options, hostInHvigor);
}

module.exports = { vantrelUpload };
