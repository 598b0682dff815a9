// The main npm package as scripts/release.sh packs it
// (scripts/pack-npm-main.sh): what it holds, what a project can import from
// it, and that the README's hvigorfile.ts examples type-check against its
// hand-written declarations.
'use strict';

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const { createRequire } = require('module');
const os = require('os');
const path = require('path');
const { after, before, test } = require('node:test');
const { repo } = require('./support/built');

let work;
let installed; // <project>/node_modules/vantrel-cli from the packed tarball
let listing;

// A tool the test needs: missing, the test is skipped, unless
// VANTREL_REQUIRE_ALL_FIXTURES=1 (scripts/test.sh) makes that a failure.
function tool(t, name, apt) {
  const found = spawnSync('sh', ['-c', `command -v ${name}`], { encoding: 'utf8' });
  if (found.status === 0) return true;
  if (process.env.VANTREL_REQUIRE_ALL_FIXTURES === '1') assert.fail(`${name} not found (apt-get install ${apt})`);
  t.skip(`${name} not found (apt-get install ${apt})`);
  return false;
}

const run = (command, args, options = {}) => {
  const r = spawnSync(command, args, { encoding: 'utf8', ...options });
  assert.strictEqual(r.status, 0, `${command} ${args.join(' ')}:\n${r.stdout}${r.stderr}`);
  return r.stdout;
};

before(() => {
  work = fs.mkdtempSync(path.join(os.tmpdir(), 'vantrel-pack-'));
});

after(() => fs.rmSync(work, { recursive: true, force: true }));

function filesUnder(dir, prefix = '') {
  return fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? filesUnder(path.join(dir, e.name), `${prefix}${e.name}/`) : [`${prefix}${e.name}`],
  );
}

test('npm pack: every file of packaging/npm, the plugin and its types among them, and nothing else', (t) => {
  if (!tool(t, 'npm', 'npm')) return;
  const dist = path.join(work, 'dist');
  run(path.join(repo, 'scripts', 'pack-npm-main.sh'), [dist]);
  const [tarball] = fs.readdirSync(dist);
  assert.match(tarball, /^vantrel-cli-[0-9.]+\.tgz$/);
  listing = run('tar', ['-tzf', path.join(dist, tarball)]).split('\n').filter(Boolean).sort();
  const expected = filesUnder(path.join(repo, 'packaging', 'npm')).map((f) => `package/${f}`).sort();
  assert.deepStrictEqual(listing, expected);
  for (const f of ['hvigor/index.js', 'hvigor/index.d.ts', 'ci/upload.js', 'bin/vantrel-cli.js']) {
    assert.ok(listing.includes(`package/${f}`), f);
  }

  const project = path.join(work, 'project');
  installed = path.join(project, 'node_modules', 'vantrel-cli');
  fs.mkdirSync(path.dirname(installed), { recursive: true });
  run('tar', ['-xzf', path.join(dist, tarball), '-C', path.dirname(installed)]);
  fs.renameSync(path.join(path.dirname(installed), 'package'), installed);
  assert.strictEqual(fs.statSync(path.join(installed, 'bin', 'vantrel-cli.js')).mode & 0o111, 0o111);
});

test('a project imports vantrel-cli/hvigor, and nothing else of the package', (t) => {
  if (!installed) return t.skip('no package was packed');
  const load = createRequire(path.join(path.dirname(path.dirname(installed)), 'hvigorfile.js'));
  const plugin = load('vantrel-cli/hvigor').vantrelUpload({ strict: true });
  assert.deepStrictEqual([plugin.pluginId, typeof plugin.apply, typeof plugin.context], ['vantrel-cli.upload', 'function', 'function']);
  assert.throws(() => load('vantrel-cli/lib/executable'), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });
  return undefined;
});

// The README's hvigorfile.ts examples, as written there.
function readmeExamples() {
  const readme = fs.readFileSync(path.join(repo, 'README.md'), 'utf8');
  return [...readme.matchAll(/```ts\n([\s\S]*?)```/g)].map((m) => m[1]).filter((code) => code.includes("'vantrel-cli/hvigor'"));
}

// hvigor's own module, as far as the examples use it.
const kHvigorOhosPlugin = `
declare module '@ohos/hvigor-ohos-plugin' {
  export const appTasks: unknown;
  export const hapTasks: unknown;
  export const hspTasks: unknown;
  export const harTasks: unknown;
}
declare const process: { env: Record<string, string | undefined> };
`;

function typeCheck(project, resolution, files) {
  const compilerOptions = { noEmit: true, strict: true, target: 'es2019', types: [], moduleResolution: resolution };
  if (resolution === 'node16') compilerOptions.module = 'node16';
  const config = path.join(project, `tsconfig-${resolution}.json`);
  fs.writeFileSync(config, JSON.stringify({ compilerOptions, files }));
  return spawnSync('tsc', ['-p', config], { cwd: project, encoding: 'utf8' });
}

test('the README\'s hvigorfile.ts examples type-check against the declarations; a wrong option does not', (t) => {
  if (!installed) return t.skip('no package was packed');
  if (!tool(t, 'tsc', 'node-typescript')) return undefined;
  const project = path.dirname(path.dirname(installed));
  const examples = readmeExamples();
  assert.ok(examples.length >= 2, 'the README shows the project and the module hvigorfile.ts');
  fs.writeFileSync(path.join(project, 'hvigor.d.ts'), kHvigorOhosPlugin);
  const files = examples.map((code, i) => {
    fs.writeFileSync(path.join(project, `example${i}.ts`), code);
    return `example${i}.ts`;
  });
  const wrong = 'wrong.ts';
  fs.writeFileSync(path.join(project, wrong), "import { vantrelUpload } from 'vantrel-cli/hvigor';\nexport default vantrelUpload({ apptoken: 'x' });\n");
  // hvigor's compiler resolves like Node 10 (no exports) or Node 16. The
  // examples compile; the wrong option is the one error.
  for (const resolution of ['node', 'node16']) {
    const r = typeCheck(project, resolution, ['hvigor.d.ts', ...files, wrong]);
    const errors = r.stdout.split('\n').filter((line) => /error TS/.test(line));
    assert.strictEqual(errors.length, 1, `${resolution}:\n${r.stdout}${r.stderr}`);
    assert.match(errors[0], /^wrong\.ts\(2,.*apptoken/);
  }
  return undefined;
});
