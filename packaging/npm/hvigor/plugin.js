// The hvigor plugin behind `vantrel-cli/hvigor`: registers a task that runs
// `vantrel-cli upload` after the build has packaged what it collects.
//
// Everything hvigor provides comes through `host` (see index.js for the
// one used inside hvigor), so that the plugin loads and is tested without
// hvigor's own packages.
'use strict';

const path = require('path');
const readline = require('readline');
const { exitStatus } = require('../lib/executable');
const { switchValue, switchWords } = require('../lib/switch');

const kPluginId = 'vantrel-cli.upload';
const kTaskName = 'VantrelUpload';
const kOptionKinds = {
  beacon: 'string',
  appToken: 'string',
  token: 'string',
  buildModes: 'list',
  strict: 'switch',
  output: 'string',
  buildId: 'string',
  removeOutput: 'boolean',
  summaryFile: 'string',
};
// Module kinds whose packages carry code of their own, with the tasks that
// package and assemble each target.
const kPackagedKinds = {
  hap: { pack: 'PackageHap', assemble: 'assembleHap' },
  hsp: { pack: 'PackageHsp', assemble: 'assembleHsp' },
};
// The target hvigor builds for instrumentation tests only.
const kTestTarget = 'ohosTest';
// The executable's line for a service setting that no source gave.
const kConfigError = /\[Config Error\] (\S+) lost/;
// The log's colours, left out of a failure's reason.
const kAnsiEscape = /\x1b\[[0-9;]*[A-Za-z]/g;
const kSettingSources = {
  Beacon: 'VANTREL_BEACON or the option beacon',
  AppToken: 'VANTREL_APP_TOKEN or the option appToken',
  Token: 'VANTREL_TOKEN or the option token',
  ProductType: 'VANTREL_PRODUCT_TYPE',
};

// The `strict` option: one of the words VANTREL_STRICT takes; another is
// said and counts as off, as with the variable.
function strictValue(value, log) {
  const on = switchValue(value);
  if (on === null) log(`vantrel-cli: option strict ignored: ${JSON.stringify(String(value))} is none of ${switchWords}`);
  return on === true;
}

function checkOptions(options) {
  if (options === undefined || options === null) return {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw new TypeError('vantrelUpload: the options must be an object');
  }
  for (const [name, value] of Object.entries(options)) {
    const kind = kOptionKinds[name];
    if (!kind) throw new TypeError(`vantrelUpload: unknown option ${JSON.stringify(name)}`);
    if (value === undefined) continue;
    const ok =
      (kind === 'string' && typeof value === 'string') ||
      (kind === 'boolean' && typeof value === 'boolean') ||
      (kind === 'switch' && (typeof value === 'boolean' || typeof value === 'string' || typeof value === 'number')) ||
      (kind === 'list' && Array.isArray(value) && value.length > 0 && value.every((m) => typeof m === 'string'));
    if (!ok) {
      const wanted = { string: 'a string', boolean: 'true or false', switch: 'true, false or a word', list: 'a non-empty array of strings' };
      throw new TypeError(`vantrelUpload: option ${name} must be ${wanted[kind]}`);
    }
  }
  return { ...options };
}

// A --module value is one CSV record: a name holding a comma or a quote is
// quoted.
function csvField(text) {
  return /[",\r\n]/.test(text) ? `"${text.replace(/"/g, '""')}"` : text;
}

function call(object, method, ...args) {
  return object && typeof object[method] === 'function' ? object[method](...args) : undefined;
}

function createPlugin(rawOptions, host) {
  const options = checkOptions(rawOptions);
  // This node's part in the build, read by the project's plugin through
  // getContext(kPluginId): whether this module's own task uploaded it, or
  // the project's bundle holds it, in this build.
  const state = { kind: null, moduleName: null, uploadedHere: false, inProjectBundle: false };

  const ids = () => host.pluginIds();
  const log = (line) => host.log(line);
  // The option wins over VANTREL_STRICT, which counts here only to tell a
  // strict run's failure from a build without settings.
  const strictOption = options.strict === undefined ? undefined : strictValue(options.strict, log);

  // The project's folder and its app context (the root node's).
  function project(node) {
    const root = call(host.hvigor(), 'getRootNode') || call(node, 'getParentNode') || node;
    const app = call(root, 'getContext', ids().OHOS_APP_PLUGIN);
    const projectPath = call(app, 'getProjectPath') || call(root, 'getNodePath') || process.cwd();
    return { app, projectPath };
  }

  function buildRoot(app, projectPath) {
    return call(app, 'getBuildRootPath') || path.join(projectPath, 'build');
  }

  function modeWanted(mode, label) {
    const modes = (options.buildModes || ['release']).map((m) => m.toLowerCase());
    const current = String(mode || '').toLowerCase();
    if (modes.includes(current)) return true;
    log(`vantrel-cli${label}: ${current || 'unknown'} build: nothing uploaded (runs for ${modes.join(', ')})`);
    return false;
  }

  // The executable's arguments and environment for one run. The token only
  // ever travels in the environment.
  function request(projectPath, { product, target, output, modules, where }) {
    const args = ['upload', '--platform', 'harmonyosnext', `--product=${product}`];
    if (target !== undefined) args.push(`--target=${target}`);
    args.push(`--output=${path.resolve(projectPath, options.output || output)}`);
    if (options.buildId) args.push(`--build-id=${options.buildId}`);
    if (options.removeOutput) args.push('--remove-output');
    for (const m of modules || []) args.push(`--module=${csvField(m)}`);
    args.push(where);

    const env = { ...host.env() };
    if (options.beacon) env.VANTREL_BEACON = options.beacon;
    if (options.appToken) env.VANTREL_APP_TOKEN = options.appToken;
    if (options.token) env.VANTREL_TOKEN = options.token;
    if (options.summaryFile) env.VANTREL_SUMMARY_FILE = path.resolve(projectPath, options.summaryFile);
    if (strictOption !== undefined) env.VANTREL_STRICT = strictOption ? '1' : '0';
    const strict = strictOption !== undefined ? strictOption : switchValue(env.VANTREL_STRICT || '') === true;
    return { args, env, strict };
  }

  // Runs the executable in the project's folder, its lines going to
  // hvigor's log as they come. Resolves when the build may go on; rejects
  // (failing the task) with the executable's last line as the reason.
  async function run(label, projectPath, { args, env, strict }) {
    const found = host.findExecutable();
    if (found.error) {
      if (strict) throw new Error(found.error);
      log(`${found.error}: nothing uploaded`);
      return;
    }
    const prefix = `vantrel-cli${label}: `;
    let last = '';
    const missing = [];
    // From the first missing setting on, lines are held back: a build
    // without the settings gets one line of its own instead of the
    // executable's complaint and usage text.
    let held = null;
    const child = host.spawn(found.exe, args, { cwd: projectPath, env, stdio: ['ignore', 'pipe', 'pipe'], windowsHide: true });
    const readers = [child.stdout, child.stderr].map(
      (stream) =>
        new Promise((resolve) => {
          const lines = readline.createInterface({ input: stream, crlfDelay: Infinity });
          lines.on('line', (line) => {
            const lost = kConfigError.exec(line);
            if (lost) {
              missing.push(lost[1]);
              held = held || [];
            }
            if (held) held.push(line);
            else log(prefix + line);
            const text = line.replace(kAnsiEscape, '').trim();
            if (text) last = text;
          });
          lines.on('close', resolve);
        }),
    );
    const ended = new Promise((resolve, reject) => {
      child.on('error', (err) => reject(new Error(`vantrel-cli: cannot start ${found.exe}: ${err.message}`)));
      child.on('close', (code, signal) => resolve(exitStatus(code, signal)));
    });
    const status = await ended;
    await Promise.all(readers);
    if (status === 1 && missing.length > 0 && !strict) {
      const how = missing.map((s) => `${s} (${kSettingSources[s] || s})`).join(', ');
      log(`${prefix}nothing uploaded: service settings missing: ${how}, or .vantrelclirc.toml in ${projectPath}`);
      return;
    }
    for (const line of held || []) log(prefix + line);
    if (status !== 0) throw new Error(`vantrel-cli upload failed (exit status ${status}): ${last || 'no output'}`);
  }

  function applyToProject(node) {
    // Every module, as the documented way to reach them gives it: once all
    // nodes are evaluated, walk the root's children. Without hvigor's
    // object (a test, an older hvigor) they are walked when the task runs,
    // which is later still.
    let modules = null;
    const listModules = () => {
      const found = [];
      call(node, 'subNodes', (sub) => {
        let name = null;
        for (const id of [ids().OHOS_HAP_PLUGIN, ids().OHOS_HSP_PLUGIN, ids().OHOS_HAR_PLUGIN]) {
          name = name || call(call(sub, 'getContext', id), 'getModuleName');
        }
        found.push({ node: sub, name: name || call(sub, 'getNodeName') });
      });
      return found;
    };
    const hvigor = host.hvigor();
    if (hvigor && typeof hvigor.nodesEvaluated === 'function') {
      hvigor.nodesEvaluated(() => {
        modules = listModules();
      });
    }
    state.kind = 'project';

    node.registerTask({
      name: kTaskName,
      dependencies: ['PackageApp'],
      postDependencies: ['assembleApp'],
      run: async () => {
        const { app, projectPath } = project(node);
        if (!modeWanted(call(app, 'getBuildMode'), '')) return;
        const all = (modules || listModules()).map((m) => ({ ...m, state: call(m.node, 'getContext', kPluginId) }));
        // A module whose own task uploaded it in this build is left out, so
        // that no module goes up twice; the rest are named (none named:
        // every module, as a run by hand).
        const own = all.filter((m) => m.state && m.state.uploadedHere);
        const rest = all.filter((m) => !own.includes(m));
        if (all.length > 0 && rest.length === 0) {
          log('vantrel-cli: every module uploaded its own bundle in this build: nothing left for the project');
          return;
        }
        for (const m of rest) if (m.state) m.state.inProjectBundle = true;
        const product = call(call(app, 'getCurrentProduct'), 'getProductName') || 'default';
        const req = request(projectPath, {
          product,
          output: path.join(buildRoot(app, projectPath), 'vantrel-cli', product),
          modules: own.length > 0 ? rest.map((m) => m.name) : [],
          where: projectPath,
        });
        await run('', projectPath, req);
      },
    });
  }

  function applyToModule(node, kind, context) {
    const tasks = kPackagedKinds[kind];
    const moduleName = call(context, 'getModuleName') || call(node, 'getNodeName');
    state.kind = kind;
    state.moduleName = moduleName;
    call(context, 'targets', (target) => {
      const targetName = call(target, 'getTargetName');
      if (!targetName || targetName === kTestTarget) return;
      node.registerTask({
        name: `${targetName}@${kTaskName}`,
        dependencies: [`${targetName}@${tasks.pack}`],
        postDependencies: [tasks.assemble],
        run: async () => {
          const label = ` (${moduleName}, ${targetName})`;
          const { app, projectPath } = project(node);
          if (!modeWanted(call(context, 'getBuildMode') || call(app, 'getBuildMode'), label)) return;
          if (state.inProjectBundle) {
            log(`vantrel-cli${label}: already in the project's bundle of this build: not uploaded again`);
            return;
          }
          state.uploadedHere = true;
          const product =
            call(call(target, 'getCurrentProduct'), 'getProductName') ||
            call(call(app, 'getCurrentProduct'), 'getProductName') ||
            'default';
          const req = request(projectPath, {
            product,
            target: targetName,
            output: path.join(buildRoot(app, projectPath), 'vantrel-cli', moduleName, targetName),
            where: call(context, 'getModulePath') || call(node, 'getNodePath'),
          });
          await run(label, projectPath, req);
        },
      });
    });
  }

  return {
    pluginId: kPluginId,
    context: () => state,
    apply(node) {
      const id = ids();
      const contextOf = (pluginId) => call(node, 'getContext', pluginId);
      if (contextOf(id.OHOS_APP_PLUGIN)) return applyToProject(node);
      for (const kind of Object.keys(kPackagedKinds)) {
        const context = contextOf(id[`OHOS_${kind.toUpperCase()}_PLUGIN`]);
        if (context) return applyToModule(node, kind, context);
      }
      const name = call(node, 'getNodeName');
      if (contextOf(id.OHOS_HAR_PLUGIN)) {
        state.kind = 'har';
        log(`vantrel-cli: ${name} is a HAR module, packed into the modules that use it: no task of its own`);
        return undefined;
      }
      log(`vantrel-cli: ${name} is neither the project nor a HAP, HSP or HAR module: no task registered`);
      return undefined;
    },
  };
}

module.exports = { createPlugin };
