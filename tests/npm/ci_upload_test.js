// The CI step (packaging/npm/ci/upload.js) that the GitHub Action and the
// GitLab CI component run: started as they start it, from the installed
// package, with a stand-in GitHub or GitLab environment, the built
// executable and a loopback service; and the two YAML files, parsed and
// checked against what the script reads.
'use strict';

const assert = require('assert');
const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { after, before, test } = require('node:test');
const { builtExecutable, copyExample, repo } = require('./support/built');
const { installMainPackage } = require('./support/npm_package');
const { startService } = require('./support/service');

const kAppToken = 'app-c1a0';
const kToken = 'tok-ci-secret-4f1d';
const kBundle = 'VantrelSymbol&1.0.0&20240701.1.zip';

let work;
let script;
let argsFile;
let counter = 0;

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-ci-'));
  argsFile = path.join(work, 'args.txt');
  const { main } = installMainPackage(path.join(work, 'main'), { exe: builtExecutable(), recordArgs: argsFile });
  script = path.join(main, 'ci', 'upload.js');
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

// The environment a runner gives the step: nothing of this machine's
// settings, a home of its own.
function baseEnv() {
  const home = path.join(work, `home-${++counter}`);
  fs.mkdirSync(home);
  return { PATH: process.env.PATH, HOME: home, LANG: 'C.UTF-8' };
}

function githubEnv(service, extra = {}) {
  const dir = path.join(work, `github-${++counter}`);
  fs.mkdirSync(path.join(dir, 'temp'), { recursive: true });
  const workspace = copyExample(path.join(dir, 'workspace'));
  return {
    ...baseEnv(),
    GITHUB_ACTIONS: 'true',
    GITHUB_WORKSPACE: workspace,
    RUNNER_TEMP: path.join(dir, 'temp'),
    GITHUB_OUTPUT: path.join(dir, 'output.txt'),
    GITHUB_STEP_SUMMARY: path.join(dir, 'step-summary.md'),
    VANTREL_CI_BEACON: service.url,
    VANTREL_CI_APP_TOKEN: kAppToken,
    VANTREL_CI_TOKEN: kToken,
    ...extra,
  };
}

// Runs the step; resolves with its status and streams.
function runStep(env) {
  fs.rmSync(argsFile, { force: true });
  return new Promise((resolve, reject) => {
    const child = spawn(process.execPath, [script], { cwd: env.GITHUB_WORKSPACE || env.CI_PROJECT_DIR, env });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('error', reject);
    child.on('close', (status, signal) => resolve({ status, signal, stdout, stderr }));
  });
}

// GitHub's name<<DELIMITER form, back to name: value.
function githubOutputs(file) {
  const outputs = {};
  const lines = fs.readFileSync(file, 'utf8').split('\n');
  for (let i = 0; i < lines.length; i++) {
    const m = /^([\w-]+)<<(\S+)$/.exec(lines[i]);
    if (!m) continue;
    const value = [];
    for (i++; lines[i] !== m[2]; i++) value.push(lines[i]);
    outputs[m[1]] = value.join('\n');
  }
  return outputs;
}

function recordedArgs() {
  return fs.readFileSync(argsFile, 'utf8').split('\n').filter(Boolean);
}

const sha256 = (file) => crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');

// Every file a step leaves for people or later steps, and its streams.
function everythingWritten(env, r, extraFiles = []) {
  const files = [env.GITHUB_OUTPUT, env.GITHUB_STEP_SUMMARY, ...extraFiles].filter((f) => f && fs.existsSync(f));
  return [r.stdout, r.stderr, ...files.map((f) => fs.readFileSync(f, 'utf8')), ...recordedArgs()].join('\n');
}

test('GitHub: the bundle goes up; outputs, step summary table and JSON summary', async (t) => {
  const service = await startService();
  t.after(service.close);
  const env = githubEnv(service);
  const r = await runStep(env);
  assert.strictEqual(r.status, 0, r.stderr);

  const bundle = path.join(env.GITHUB_WORKSPACE, 'vantrel-symbols', kBundle);
  const summaryFile = path.join(env.RUNNER_TEMP, 'vantrel-summary.json');
  assert.deepStrictEqual(githubOutputs(env.GITHUB_OUTPUT), {
    uploaded: 'true',
    'bundle-sha256': sha256(bundle),
    'summary-file': summaryFile,
  });
  const summary = JSON.parse(fs.readFileSync(summaryFile, 'utf8'));
  assert.strictEqual(summary.success, true);
  const size = fs.statSync(bundle).size;
  assert.strictEqual(
    fs.readFileSync(env.GITHUB_STEP_SUMMARY, 'utf8'),
    [
      '### vantrel-cli upload',
      '',
      '| | |',
      '|---|---|',
      `| bundle | VantrelSymbol&amp;1.0.0&amp;20240701.1.zip |`,
      `| size | ${(size / 1024).toFixed(1)} KiB (${size} bytes) |`,
      `| SHA-256 | ${sha256(bundle)} |`,
      '| entries | 2 source maps, 2 name caches, 4 symbol files |',
      '| passed over | 0 |',
      '| failed | 0 |',
      '| upload | uploaded (1 try) |',
      '',
      '',
    ].join('\n'),
  );
  assert.strictEqual(service.requests.length, 1);
  assert.strictEqual(service.requests[0].headers.authorization, `token ${kToken}`);
  assert.ok(service.requests[0].file.content.equals(fs.readFileSync(bundle)));
  // The workspace, as an absolute path; the token nowhere.
  assert.deepStrictEqual(recordedArgs(), [
    'upload', '--platform', 'harmonyosnext', `--output=${path.join(env.GITHUB_WORKSPACE, 'vantrel-symbols')}`, env.GITHUB_WORKSPACE,
  ]);
  assert.ok(!everythingWritten(env, r, [summaryFile]).includes(kToken));
});

for (const c of [
  { strict: undefined, status: 1 },
  { strict: 'true', status: 1 },
  { strict: 'off', status: 0 },
  { strict: 'false', status: 0 },
]) {
  test(`GitHub: a refused upload with strict ${c.strict} ends with status ${c.status}`, async (t) => {
    // A message with markup and a control that reorders text: shown as text.
    const service = await startService({ status: 'FAIL', message: 'bad | *build* \u202e' });
    t.after(service.close);
    const env = githubEnv(service, c.strict === undefined ? {} : { VANTREL_CI_STRICT: c.strict });
    const r = await runStep(env);
    assert.strictEqual(r.status, c.status, r.stderr);
    assert.strictEqual(githubOutputs(env.GITHUB_OUTPUT).uploaded, 'false');
    const table = fs.readFileSync(env.GITHUB_STEP_SUMMARY, 'utf8');
    assert.ok(
      table.includes('| upload | not uploaded (1 try): status: FAIL, message: bad \\| \\*build\\* U+202E, error: &lt;nil&gt; |'),
      table,
    );
    assert.ok(!everythingWritten(env, r).includes(kToken));
  });
}

test('GitLab: settings from the job, summary and dotenv outputs in the project folder, table in the log', async (t) => {
  const service = await startService();
  t.after(service.close);
  const project = copyExample(path.join(work, `gitlab-${++counter}`));
  const env = {
    ...baseEnv(),
    GITLAB_CI: 'true',
    CI_PROJECT_DIR: project,
    // As the component's job has them: the token a masked CI/CD variable.
    VANTREL_TOKEN: kToken,
    VANTREL_CI_BEACON: service.url,
    VANTREL_CI_APP_TOKEN: kAppToken,
    VANTREL_CI_PATHS: 'entry\nfeatures/home\n',
    VANTREL_CI_BUILD_ID: '77',
    VANTREL_CI_OUTPUT: 'out',
    VANTREL_CI_STRICT: 'true',
    VANTREL_CI_OUTPUTS_FILE: 'vantrel-outputs.env',
    VANTREL_SUMMARY_FILE: 'vantrel-summary.json',
  };
  const r = await runStep(env);
  assert.strictEqual(r.status, 0, r.stderr);
  const bundle = path.join(project, 'out', 'VantrelSymbol&1.0.0&77.zip');
  assert.strictEqual(
    fs.readFileSync(path.join(project, 'vantrel-outputs.env'), 'utf8'),
    `VANTREL_CI_UPLOADED=true\nVANTREL_CI_BUNDLE_SHA256=${sha256(bundle)}\n` +
      `VANTREL_CI_SUMMARY_FILE=${path.join(project, 'vantrel-summary.json')}\n`,
  );
  assert.strictEqual(JSON.parse(fs.readFileSync(path.join(project, 'vantrel-summary.json'), 'utf8')).buildId, '77');
  assert.ok(r.stdout.includes('| upload | uploaded (1 try) |'), r.stdout);
  assert.deepStrictEqual(recordedArgs(), [
    'upload', '--platform', 'harmonyosnext', `--output=${path.join(project, 'out')}`, '--build-id=77',
    path.join(project, 'entry'), path.join(project, 'features', 'home'),
  ]);
  assert.strictEqual(service.requests[0].headers.authorization, `token ${kToken}`);
  const written = everythingWritten(env, r, [path.join(project, 'vantrel-outputs.env'), path.join(project, 'vantrel-summary.json')]);
  assert.ok(!written.includes(kToken));
});

test('no platform package: the launcher\'s message, status 1, outputs say nothing was uploaded', async () => {
  const { main } = installMainPackage(path.join(work, 'bare'));
  const env = githubEnv({ url: 'http://127.0.0.1:9' });
  const r = await new Promise((resolve) => {
    const child = spawn(process.execPath, [path.join(main, 'ci', 'upload.js')], { env });
    let stderr = '';
    child.stderr.on('data', (d) => (stderr += d));
    child.on('close', (status) => resolve({ status, stderr }));
  });
  assert.strictEqual(r.status, 1);
  assert.strictEqual(
    r.stderr,
    `vantrel-cli: no executable for ${process.platform} ${process.arch}: ` +
      `the package vantrel-cli-${process.platform}-${process.arch} is not installed\n`,
  );
  assert.deepStrictEqual(githubOutputs(env.GITHUB_OUTPUT), { uploaded: 'false', 'bundle-sha256': '', 'summary-file': '' });
});

// Debian's node-js-yaml (scripts/setup.sh installs it).
function yaml() {
  for (const dir of ['/usr/share/nodejs', '/usr/lib/nodejs']) {
    try {
      return require(path.join(dir, 'js-yaml'));
    } catch {
      // not there
    }
  }
  throw new Error('js-yaml not found (apt-get install node-js-yaml)');
}

const projectVersion = () => /^project\(vantrel-cli VERSION ([0-9.]+)[ )]/m.exec(fs.readFileSync(path.join(repo, 'CMakeLists.txt'), 'utf8'))[1];
const { kInputs, strictWanted } = require(path.join(repo, 'packaging', 'npm', 'ci', 'upload.js'));

test('action.yml: the inputs the script reads, with its defaults, through the environment only', () => {
  const action = yaml().load(fs.readFileSync(path.join(repo, 'action.yml'), 'utf8'));
  assert.deepStrictEqual(Object.keys(action.inputs).sort(), [...Object.keys(kInputs), 'version'].sort());
  assert.strictEqual(action.inputs.version.default, projectVersion());
  assert.strictEqual(strictWanted(action.inputs.strict.default), true, 'strict is on by default');
  assert.strictEqual(action.runs.using, 'composite');
  const [install, upload] = action.runs.steps;
  assert.match(install.run, /npm install .*"vantrel-cli@\$VANTREL_CI_VERSION"$/);
  assert.strictEqual(install.env.VANTREL_CI_VERSION, '${{ inputs.version }}');
  assert.strictEqual(upload.run, 'node "$RUNNER_TEMP/vantrel-cli/node_modules/vantrel-cli/ci/upload.js"');
  const expected = Object.fromEntries(Object.entries(kInputs).map(([name, i]) => [i.variable, `\${{ inputs.${name} }}`]));
  assert.deepStrictEqual(upload.env, expected);
  for (const [name, i] of Object.entries(kInputs)) assert.strictEqual(String(action.inputs[name].default), i.default, name);
  for (const step of action.runs.steps) {
    assert.strictEqual(step.shell, 'bash');
    assert.ok(!step.run.includes('${{'), `inputs reach "${step.name}" through its environment, never its script`);
  }
  for (const name of ['uploaded', 'bundle-sha256', 'summary-file']) {
    assert.strictEqual(action.outputs[name].value, `\${{ steps.${upload.id}.outputs.${name} }}`);
  }
});

test('templates/upload.yml: a component whose job hands the script its inputs; no token input', () => {
  const [header, jobs] = yaml().loadAll(fs.readFileSync(path.join(repo, 'templates', 'upload.yml'), 'utf8'));
  const inputs = header.spec.inputs;
  const scriptInputs = Object.keys(kInputs).filter((name) => name !== 'token');
  assert.deepStrictEqual(Object.keys(inputs).sort(), [...scriptInputs, 'stage', 'image', 'version'].sort());
  assert.strictEqual(inputs.version.default, projectVersion());
  assert.strictEqual(strictWanted(inputs.strict.default), true, 'strict is on by default');
  for (const name of scriptInputs) assert.strictEqual(String(inputs[name].default), kInputs[name].default, name);

  const job = jobs['vantrel-upload'];
  for (const name of scriptInputs) assert.strictEqual(job.variables[kInputs[name].variable], `$[[ inputs.${name} ]]`, name);
  assert.ok(!(kInputs.token.variable in job.variables));
  assert.strictEqual(job.variables.VANTREL_CI_VERSION, '$[[ inputs.version ]]');
  assert.match(job.script[0], /npm install .*"vantrel-cli@\$VANTREL_CI_VERSION"$/);
  assert.strictEqual(job.script[1], 'node "${TMPDIR:-/tmp}/vantrel-cli/node_modules/vantrel-cli/ci/upload.js"');
  for (const line of job.script) assert.ok(!line.includes('$[['), 'inputs reach the script through variables');
  assert.strictEqual(job.artifacts.when, 'always');
  assert.deepStrictEqual(job.artifacts.paths, [job.variables.VANTREL_SUMMARY_FILE]);
  assert.strictEqual(job.artifacts.reports.dotenv, job.variables.VANTREL_CI_OUTPUTS_FILE);
});

test('the npm package names the version of the build', () => {
  const pkg = JSON.parse(fs.readFileSync(path.join(repo, 'packaging', 'npm', 'package.json'), 'utf8'));
  const version = projectVersion();
  assert.deepStrictEqual([pkg.version, ...Object.values(pkg.optionalDependencies)], [version, version, version, version]);
});
