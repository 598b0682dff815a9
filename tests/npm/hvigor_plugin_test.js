// The hvigor plugin (vantrel-cli/hvigor) as a project installs it, driven
// by a stand-in of hvigor's documented interfaces against a copy of the
// built example project, the built executable (through a stand-in platform
// package that records its arguments) and a loopback service.
'use strict';

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const { createRequire } = require('module');
const os = require('os');
const path = require('path');
const { after, before, beforeEach, test } = require('node:test');
const { builtExecutable, copyExample } = require('./support/built');
const { StandInBuild, kStandInPluginIds } = require('./support/hvigor_stand_in');
const { installMainPackage } = require('./support/npm_package');
const { startService } = require('./support/service');
const { zipEntries } = require('./support/zip');

const kAppToken = 'app-7f3e';
const kToken = 'tok-5ecret-91c2';
const kBundle = 'VantrelSymbol&1.0.0&20240701.1.zip';
const kModules = [
  { name: 'entry', dir: 'entry', kind: 'hap', targets: ['default', 'ohosTest'] },
  { name: 'home', dir: 'features/home', kind: 'har' },
];

let work;
let installed;
let argsFile;
let counter = 0;

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-hvigor-'));
  argsFile = path.join(work, 'args.txt');
  // Each installation in a folder of its own beside the others, so that
  // none finds another's packages.
  installed = installMainPackage(path.join(work, 'main'), { exe: builtExecutable(), recordArgs: argsFile, hvigor: true });
  // The executable's settings come only from what each test gives: no
  // configuration file of this machine's user, no variable of its own.
  const home = path.join(work, 'home');
  fs.mkdirSync(home);
  process.env.HOME = home;
  for (const name of Object.keys(process.env)) {
    if (name.startsWith('VANTREL_') || name.startsWith('BASE.') || name.startsWith('AUTH.')) delete process.env[name];
  }
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

beforeEach(() => fs.rmSync(argsFile, { force: true }));

// The plugin module as hvigorfile.ts imports it, from the project's
// node_modules through the package's exports.
function pluginModule(root = path.join(work, 'main')) {
  return createRequire(path.join(root, 'hvigorfile.js'))('vantrel-cli/hvigor');
}

// A fresh copy of the example project and a build of it whose hvigor
// packages the stand-ins answer for.
function newBuild({ buildMode = 'release', modules = kModules, standIns = installed.standIns, pluginIds } = {}) {
  const project = copyExample(path.join(work, `project-${++counter}`));
  const build = new StandInBuild({ projectPath: project, buildMode, modules, pluginIds });
  if (standIns.hvigor) {
    require(standIns.hvigor).hvigor = build.hvigor;
    require(standIns['hvigor-ohos-plugin']).OhosPluginId = kStandInPluginIds;
  }
  return { build, project };
}

// What hvigor's log gets from console.log during a test.
function captureLog(t) {
  const lines = [];
  t.mock.method(console, 'log', (...parts) => lines.push(parts.join(' ')));
  return lines;
}

function recordedArgs() {
  return fs.existsSync(argsFile) ? fs.readFileSync(argsFile, 'utf8').split('\n').filter(Boolean) : [];
}

// The bundle `vantrel-cli upload` makes by hand (no upload) with `args`.
function bundleByHand(args) {
  const out = path.join(work, `by-hand-${++counter}`);
  const r = spawnSync(
    builtExecutable(),
    ['upload', '--platform', 'harmonyosnext', '--no-upload', '--beacon=http://127.0.0.1', '--token=none',
      '--app-token=none', `--output=${out}`, ...args],
    { encoding: 'utf8' },
  );
  assert.strictEqual(r.status, 0, r.stderr);
  return zipEntries(path.join(out, kBundle));
}

function sameEntries(actual, expected) {
  assert.deepStrictEqual(actual.map((e) => e.name), expected.map((e) => e.name));
  for (let i = 0; i < expected.length; i++) {
    assert.ok(actual[i].bytes.equals(expected[i].bytes), `${expected[i].name}: bytes differ`);
  }
}

const settings = (service, extra = {}) => ({ beacon: service.url, appToken: kAppToken, token: kToken, ...extra });

const before_ = (order, a, b) => {
  assert.ok(order.includes(a), `${a} did not run: ${order.join(', ')}`);
  assert.ok(order.includes(b), `${b} did not run: ${order.join(', ')}`);
  assert.ok(order.indexOf(a) < order.indexOf(b), `${a} ran after ${b}: ${order.join(', ')}`);
};

test('project: one task after PackageApp inside assembleApp, whose bundle is the one made by hand', async (t) => {
  const log = captureLog(t);
  const service = await startService();
  t.after(service.close);
  const { build, project } = newBuild();
  await build.evaluate({ project: [pluginModule().vantrelUpload(settings(service))] });

  const task = build.root.tasks.get('VantrelUpload');
  assert.deepStrictEqual([task.dependencies, task.postDependencies], [['PackageApp'], ['assembleApp']]);
  const order = await build.run('assembleApp');
  before_(order, '::PackageApp', '::VantrelUpload');
  before_(order, '::VantrelUpload', '::assembleApp');

  assert.strictEqual(service.requests.length, 1);
  const [request] = service.requests;
  assert.strictEqual(request.path, `/app-api/symbol/appkey/${kAppToken}`);
  assert.deepStrictEqual(request.fields, { buildVersion: '20240701.1', shortVersion: '1.0.0' });
  assert.strictEqual(request.file.filename, kBundle);
  sameEntries(zipEntries(request.file.content), bundleByHand(['--product=default', project]));
  // The bundle is kept in the project's build folder.
  const kept = path.join(project, 'build', 'vantrel-cli', 'default', kBundle);
  assert.ok(fs.readFileSync(kept).equals(request.file.content));

  assert.deepStrictEqual(recordedArgs(), [
    'upload', '--platform', 'harmonyosnext', '--product=default',
    `--output=${path.join(project, 'build', 'vantrel-cli', 'default')}`, project,
  ]);
  assert.ok(log.some((l) => l.startsWith('vantrel-cli: ') && l.includes('bundle file created')), log.join('\n'));
});

test('module: a task per target after its package task inside assembleHap, bundle as made by hand', async (t) => {
  captureLog(t);
  const service = await startService();
  t.after(service.close);
  const { build, project } = newBuild();
  await build.evaluate({ modules: { entry: [pluginModule().vantrelUpload(settings(service))] } });

  const entry = build.module('entry');
  assert.ok(!entry.tasks.has('ohosTest@VantrelUpload'), 'the test target gets no task');
  const task = entry.tasks.get('default@VantrelUpload');
  assert.deepStrictEqual([task.dependencies, task.postDependencies], [['default@PackageHap'], ['assembleHap']]);
  const order = await build.run('assembleHap');
  before_(order, ':entry:default@PackageHap', ':entry:default@VantrelUpload');
  before_(order, ':entry:default@VantrelUpload', ':entry:assembleHap');

  assert.strictEqual(service.requests.length, 1);
  const entryDir = path.join(project, 'entry');
  sameEntries(zipEntries(service.requests[0].file.content), bundleByHand(['--product=default', '--target=default', entryDir]));
  assert.deepStrictEqual(recordedArgs(), [
    'upload', '--platform', 'harmonyosnext', '--product=default', '--target=default',
    `--output=${path.join(project, 'build', 'vantrel-cli', 'entry', 'default')}`, entryDir,
  ]);
});

test('HSP module: the task runs after PackageHsp inside assembleHsp', async (t) => {
  const log = captureLog(t);
  const { build } = newBuild({
    buildMode: 'debug',
    modules: [{ name: 'shared', dir: 'features/home', kind: 'hsp', targets: ['default'] }],
  });
  await build.evaluate({ modules: { shared: [pluginModule().vantrelUpload()] } });
  const task = build.module('shared').tasks.get('default@VantrelUpload');
  assert.deepStrictEqual([task.dependencies, task.postDependencies], [['default@PackageHsp'], ['assembleHsp']]);
  const order = await build.run('assembleHsp');
  before_(order, ':shared:default@PackageHsp', ':shared:default@VantrelUpload');
  before_(order, ':shared:default@VantrelUpload', ':shared:assembleHsp');
  assert.deepStrictEqual(log, ['vantrel-cli (shared, default): debug build: nothing uploaded (runs for release)']);
});

test('HAR module: one line, no task', async (t) => {
  const log = captureLog(t);
  const { build } = newBuild();
  await build.evaluate({ modules: { home: [pluginModule().vantrelUpload()] } });
  assert.deepStrictEqual([...build.module('home').tasks.keys()], ['default@PackageHar', 'assembleHar']);
  assert.deepStrictEqual(log, ['vantrel-cli: home is a HAR module, packed into the modules that use it: no task of its own']);
});

test('debug build: nothing runs, unless the build modes name it', async (t) => {
  const log = captureLog(t);
  const service = await startService();
  t.after(service.close);
  const quiet = newBuild({ buildMode: 'debug' });
  await quiet.build.evaluate({ project: [pluginModule().vantrelUpload(settings(service))] });
  await quiet.build.run('assembleApp');
  assert.deepStrictEqual([recordedArgs(), service.requests.length], [[], 0]);
  assert.deepStrictEqual(log, ['vantrel-cli: debug build: nothing uploaded (runs for release)']);

  const asked = newBuild({ buildMode: 'debug' });
  await asked.build.evaluate({ project: [pluginModule().vantrelUpload(settings(service, { buildModes: ['debug'] }))] });
  await asked.build.run('assembleApp');
  assert.strictEqual(service.requests.length, 1);
});

test('missing settings: one line and the build goes on; with strict the build fails', async (t) => {
  const log = captureLog(t);
  const { build, project } = newBuild();
  await build.evaluate({ project: [pluginModule().vantrelUpload()] });
  const order = await build.run('assembleApp');
  assert.ok(order.includes('::assembleApp'));
  assert.deepStrictEqual(log, [
    'vantrel-cli: nothing uploaded: service settings missing: Beacon (VANTREL_BEACON or the option beacon), ' +
      'AppToken (VANTREL_APP_TOKEN or the option appToken), Token (VANTREL_TOKEN or the option token), ' +
      `or .vantrelclirc.toml in ${project}`,
  ]);

  const strict = newBuild();
  await strict.build.evaluate({ project: [pluginModule().vantrelUpload({ strict: true })] });
  await assert.rejects(strict.build.run('assembleApp'), /vantrel-cli upload failed \(exit status 1\): Error: config is invalid/);
  assert.ok(!strict.build.executed.includes('::assembleApp'));
});

for (const c of [
  { strict: undefined, fails: false },
  { strict: 'off', fails: false },
  { strict: 'yes', fails: true },
  { strict: true, fails: true },
]) {
  test(`refused upload, strict ${c.strict}: the build ${c.fails ? 'fails' : 'goes on'}`, async (t) => {
    const log = captureLog(t);
    const service = await startService({ status: 'FAIL', message: 'bad build' });
    t.after(service.close);
    const { build } = newBuild();
    await build.evaluate({ project: [pluginModule().vantrelUpload(settings(service, { strict: c.strict }))] });
    const run = build.run('assembleApp');
    if (c.fails) {
      await assert.rejects(run, (err) => {
        assert.match(err.message, /^vantrel-cli upload failed \(exit status 1\): .*run failed \(VANTREL_STRICT=1\): the bundle was not uploaded/);
        return true;
      });
    } else {
      await run;
      assert.ok(log.some((l) => l.includes('fail to upload')), log.join('\n'));
    }
    assert.strictEqual(service.requests.length, 1);
  });
}

test('the token reaches the executable through its environment only', async (t) => {
  const log = captureLog(t);
  const service = await startService();
  t.after(service.close);
  const { build } = newBuild();
  await build.evaluate({ project: [pluginModule().vantrelUpload(settings(service))] });
  await build.run('assembleApp');
  assert.strictEqual(service.requests[0].headers.authorization, `token ${kToken}`);
  const args = recordedArgs();
  assert.ok(args.length > 0);
  assert.ok(!args.some((a) => a.includes(kToken)), args.join(' '));
  assert.ok(!log.some((l) => l.includes(kToken)));
});

test('no platform package: the launcher\'s message; a failure only with strict', async (t) => {
  const log = captureLog(t);
  const root = path.join(work, 'no-platform');
  const bare = installMainPackage(root, { hvigor: true });
  const message =
    `vantrel-cli: no executable for ${process.platform} ${process.arch}: ` +
    `the package vantrel-cli-${process.platform}-${process.arch} is not installed`;

  const lenient = newBuild({ standIns: bare.standIns });
  await lenient.build.evaluate({ project: [pluginModule(root).vantrelUpload()] });
  await lenient.build.run('assembleApp');
  assert.deepStrictEqual(log, [`${message}: nothing uploaded`]);

  const strict = newBuild({ standIns: bare.standIns });
  await strict.build.evaluate({ project: [pluginModule(root).vantrelUpload({ strict: 'on' })] });
  await assert.rejects(strict.build.run('assembleApp'), { message });
});

test('project and module plugins: each module goes up once, in the bundle of whichever task ran first', async (t) => {
  const log = captureLog(t);
  const service = await startService();
  t.after(service.close);
  const plugins = () => ({
    project: [pluginModule().vantrelUpload(settings(service))],
    modules: { entry: [pluginModule().vantrelUpload(settings(service))] },
  });

  // The module's task first: the project's bundle holds the rest.
  const both = newBuild();
  await both.build.evaluate(plugins());
  const order = await both.build.run('assembleHap', 'assembleApp');
  before_(order, ':entry:default@VantrelUpload', '::VantrelUpload');
  assert.strictEqual(service.requests.length, 2);
  const [moduleBundle, projectBundle] = service.requests.map((r) => zipEntries(r.file.content));
  sameEntries(moduleBundle, bundleByHand(['--target=default', path.join(both.project, 'entry')]));
  sameEntries(projectBundle, bundleByHand(['--module=home', both.project]));
  assert.ok(!projectBundle.some((e) => e.name.includes('entry')));

  // Only the app built: the project's bundle holds every module.
  service.requests.length = 0;
  const app = newBuild();
  await app.build.evaluate(plugins());
  await app.build.run('assembleApp');
  assert.strictEqual(service.requests.length, 1);
  sameEntries(zipEntries(service.requests[0].file.content), bundleByHand([app.project]));

  // The project's task first: the module's task does not send it again.
  service.requests.length = 0;
  log.length = 0;
  const reversed = newBuild();
  await reversed.build.evaluate(plugins());
  const late = await reversed.build.run('assembleApp', 'assembleHap');
  before_(late, '::VantrelUpload', ':entry:default@VantrelUpload');
  assert.strictEqual(service.requests.length, 1);
  sameEntries(zipEntries(service.requests[0].file.content), bundleByHand([reversed.project]));
  assert.ok(log.includes("vantrel-cli (entry, default): already in the project's bundle of this build: not uploaded again"), log.join('\n'));
});

test('without hvigor\'s packages: the documented plugin ids, modules walked when the task runs', async (t) => {
  captureLog(t);
  const service = await startService();
  t.after(service.close);
  const root = path.join(work, 'no-hvigor');
  installMainPackage(root, { exe: builtExecutable() });
  const documented = { OHOS_APP_PLUGIN: 'com.ohos.app', OHOS_HAP_PLUGIN: 'com.ohos.hap', OHOS_HSP_PLUGIN: 'com.ohos.hsp', OHOS_HAR_PLUGIN: 'com.ohos.har' };
  const { build, project } = newBuild({ standIns: {}, pluginIds: documented });
  await build.evaluate({ project: [pluginModule(root).vantrelUpload(settings(service))] });
  await build.run('assembleApp');
  assert.strictEqual(service.requests.length, 1);
  sameEntries(zipEntries(service.requests[0].file.content), bundleByHand([project]));
});

test('options are checked when the hvigorfile is read', () => {
  const { vantrelUpload } = pluginModule();
  assert.throws(() => vantrelUpload({ apptoken: 'x' }), /unknown option "apptoken"/);
  assert.throws(() => vantrelUpload({ buildModes: 'release' }), /option buildModes must be a non-empty array of strings/);
  assert.throws(() => vantrelUpload({ removeOutput: 'yes' }), /option removeOutput must be true or false/);
  assert.strictEqual(typeof vantrelUpload().apply, 'function');
});

test('a strict word that VANTREL_STRICT does not take is said once and counts as off', async (t) => {
  const log = captureLog(t);
  const service = await startService({ status: 'FAIL', message: 'bad build' });
  t.after(service.close);
  const { build } = newBuild();
  await build.evaluate({ project: [pluginModule().vantrelUpload(settings(service, { strict: 'maybe' }))] });
  await build.run('assembleApp');
  assert.strictEqual(log[0], 'vantrel-cli: option strict ignored: "maybe" is none of 1, true, yes, on, 0, false, no, off');
  assert.strictEqual(log.filter((l) => l.includes('option strict')).length, 1);
});

test('the stand-in\'s executor refuses a cycle and a name no node has, and ignores a function as dependencies', async () => {
  const cycle = newBuild();
  await cycle.build.evaluate();
  cycle.build.root.registerTask({ name: 'A', run: () => {}, dependencies: ['B'] });
  cycle.build.root.registerTask({ name: 'B', run: () => {}, dependencies: ['A'] });
  await assert.rejects(cycle.build.run('A'), /task cycle: ::A -> ::B -> ::A/);

  const missing = newBuild();
  await missing.build.evaluate();
  missing.build.root.registerTask({ name: 'A', run: () => {}, postDependencies: ['assembleNothing'] });
  await assert.rejects(missing.build.run('assembleApp'), /no task assembleNothing/);

  const ignored = newBuild();
  await ignored.build.evaluate();
  ignored.build.root.registerTask({ name: 'A', run: () => {}, dependencies: () => ['PackageApp'] });
  assert.deepStrictEqual(await ignored.build.run('A'), ['::A']);
});
