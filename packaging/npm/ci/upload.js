#!/usr/bin/env node
// The CI step behind the GitHub Action (action.yml) and the GitLab CI
// component (templates/upload.yml): runs `vantrel-cli upload` over the
// workspace with the settings in its environment, then reports from the
// run's JSON summary: a Markdown table (GitHub: appended to the step
// summary; elsewhere: printed) and the outputs `uploaded`, `bundle-sha256`
// and `summary-file` (GitHub: $GITHUB_OUTPUT; with VANTREL_CI_OUTPUTS_FILE:
// a dotenv file). Ends with the executable's status.
//
// The step's inputs come as the environment variables of kInputs (below);
// VANTREL_SUMMARY_FILE names where the summary goes (default:
// vantrel-summary.json in $RUNNER_TEMP, else in the workspace). Relative
// paths are taken from the workspace: $GITHUB_WORKSPACE, else
// $CI_PROJECT_DIR, else the current folder.
'use strict';

const { spawn } = require('child_process');
const crypto = require('crypto');
const fs = require('fs');
const path = require('path');
const { exitStatus, endLike, findExecutable, handOnSignals } = require('../lib/executable');
const { switchValue, switchWords } = require('../lib/switch');

// Each input of the action and the component: its variable here, and the
// value an unset or empty one takes.
const kInputs = {
  paths: { variable: 'VANTREL_CI_PATHS', default: '.' }, // one a line
  'build-id': { variable: 'VANTREL_CI_BUILD_ID', default: '' }, // '': as the executable decides
  output: { variable: 'VANTREL_CI_OUTPUT', default: 'vantrel-symbols' },
  beacon: { variable: 'VANTREL_CI_BEACON', default: '' }, // '': VANTREL_BEACON or the file
  'app-token': { variable: 'VANTREL_CI_APP_TOKEN', default: '' },
  token: { variable: 'VANTREL_CI_TOKEN', default: '' },
  strict: { variable: 'VANTREL_CI_STRICT', default: 'true' },
};
// The settings handed on to the executable under its own names.
const kSettings = { beacon: 'VANTREL_BEACON', 'app-token': 'VANTREL_APP_TOKEN', token: 'VANTREL_TOKEN' };

function say(line) {
  process.stderr.write(`vantrel-cli ci: ${line}\n`);
}

function input(env, name) {
  const value = env[kInputs[name].variable];
  return value === undefined || value === '' ? kInputs[name].default : value;
}

// The `strict` input: one of the words VANTREL_STRICT takes; another is
// said and counts as off, as with the variable.
function strictWanted(value) {
  const on = switchValue(value);
  if (on === null) say(`strict input ${JSON.stringify(value)} is none of ${switchWords}: strict mode off`);
  return on === true;
}

// The request: the executable's arguments and environment, and where the
// summary goes.
function request(env) {
  const workspace = path.resolve(env.GITHUB_WORKSPACE || env.CI_PROJECT_DIR || process.cwd());
  const paths = input(env, 'paths')
    .split(/\r?\n/)
    .map((p) => p.trim())
    .filter(Boolean)
    .map((p) => path.resolve(workspace, p));
  const output = path.resolve(workspace, input(env, 'output'));
  const summaryFile = path.resolve(
    workspace,
    env.VANTREL_SUMMARY_FILE || path.join(env.RUNNER_TEMP || workspace, 'vantrel-summary.json'),
  );
  const args = ['upload', '--platform', 'harmonyosnext', `--output=${output}`];
  const buildId = input(env, 'build-id');
  if (buildId) args.push(`--build-id=${buildId}`);
  args.push(...(paths.length > 0 ? paths : [workspace]));

  // The executable's environment: this one, less the step's inputs, with
  // the settings given to the step. The token travels only here.
  const childEnv = {};
  for (const [name, value] of Object.entries(env)) if (!name.startsWith('VANTREL_CI_')) childEnv[name] = value;
  for (const [name, variable] of Object.entries(kSettings)) {
    const value = input(env, name);
    if (value) childEnv[variable] = value;
  }
  const strict = env[kInputs.strict.variable] === undefined ? kInputs.strict.default : env[kInputs.strict.variable];
  childEnv.VANTREL_STRICT = strictWanted(strict) ? '1' : '0';
  childEnv.VANTREL_SUMMARY_FILE = summaryFile;
  return { workspace, args, env: childEnv, summaryFile };
}

// The summary this run wrote, or null (none, or the one an earlier run
// left, which this run did not replace).
function readSummary(file, before) {
  try {
    const st = fs.statSync(file);
    if (before && st.mtimeMs === before.mtimeMs && st.ino === before.ino && st.size === before.size) return null;
    return JSON.parse(fs.readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

// Text for a Markdown table cell: one line, no markup of its own, and no
// control that would reorder what a reader sees (shown as U+XXXX).
function cell(value) {
  return String(value)
    .replace(/[\u0000-\u001f\u007f]+/g, ' ')
    .replace(/[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g, (c) => `U+${c.charCodeAt(0).toString(16).toUpperCase()}`)
    .replace(/&/g, '&amp;')
    .replace(/</g, '&lt;')
    .replace(/>/g, '&gt;')
    .replace(/[\\`*_[\]|#~]/g, (c) => `\\${c}`)
    .trim();
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function sizeText(bytes) {
  if (bytes < 1024) return plural(bytes, 'byte', 'bytes');
  const units = ['KiB', 'MiB', 'GiB'];
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit++;
  }
  return `${value.toFixed(1)} ${units[unit]} (${bytes} bytes)`;
}

function uploadText(summary) {
  const u = summary.upload;
  if (!u) return summary.bundle ? 'not uploaded (no upload asked)' : 'not uploaded (no bundle)';
  const tries = plural(u.attempts, 'try', 'tries');
  if (u.uploaded) return `uploaded (${tries})`;
  return `not uploaded (${tries}): ${u.error || u.message || u.status || 'no answer'}`;
}

// The step summary: what the run made and what became of it.
function markdownTable(summary, status) {
  const rows = [];
  if (!summary) {
    rows.push(['result', `no summary was written (exit status ${status})`]);
  } else {
    const b = summary.bundle;
    const e = summary.entries || {};
    rows.push(['bundle', b ? path.basename(b.path) : `none: ${summary.bundleError || summary.error || 'not made'}`]);
    if (b) {
      rows.push(['size', sizeText(b.size)]);
      rows.push(['SHA-256', b.sha256 || `not read: ${b.sha256Error || 'unknown'}`]);
    }
    rows.push([
      'entries',
      `${plural(e.sourceMaps || 0, 'source map', 'source maps')}, ${plural(e.nameCaches || 0, 'name cache', 'name caches')}, ` +
        plural(e.symbolFiles || 0, 'symbol file', 'symbol files'),
    ]);
    rows.push(['passed over', String((summary.passedOver || []).length)]);
    const failed = summary.failed || [];
    rows.push(['failed', failed.length ? `${failed.length} (first: ${failed[0].path}: ${failed[0].reason})` : '0']);
    rows.push(['upload', uploadText(summary)]);
  }
  const lines = ['### vantrel-cli upload', '', '| | |', '|---|---|'];
  for (const [name, value] of rows) lines.push(`| ${cell(name)} | ${cell(value)} |`);
  return `${lines.join('\n')}\n`;
}

// name=value lines in GitHub's multi-line form, which no value can break.
function githubOutputs(outputs) {
  let text = '';
  for (const [name, value] of Object.entries(outputs)) {
    const delimiter = `vantrel_${crypto.randomBytes(12).toString('hex')}`;
    text += `${name}<<${delimiter}\n${value}\n${delimiter}\n`;
  }
  return text;
}

function dotenvOutputs(outputs) {
  const names = { uploaded: 'VANTREL_CI_UPLOADED', 'bundle-sha256': 'VANTREL_CI_BUNDLE_SHA256', 'summary-file': 'VANTREL_CI_SUMMARY_FILE' };
  return Object.entries(outputs)
    .map(([name, value]) => `${names[name]}=${String(value).replace(/[\r\n]/g, ' ')}\n`)
    .join('');
}

// Writes the table and the outputs; false (having said why) when one of
// them could not be written.
function report(env, req, summary, status) {
  const outputs = {
    uploaded: summary && summary.upload && summary.upload.uploaded ? 'true' : 'false',
    'bundle-sha256': (summary && summary.bundle && summary.bundle.sha256) || '',
    'summary-file': summary ? req.summaryFile : '',
  };
  try {
    const table = markdownTable(summary, status);
    if (env.GITHUB_STEP_SUMMARY) fs.appendFileSync(env.GITHUB_STEP_SUMMARY, `${table}\n`);
    else process.stdout.write(table);
    if (env.GITHUB_OUTPUT) fs.appendFileSync(env.GITHUB_OUTPUT, githubOutputs(outputs));
    if (env.VANTREL_CI_OUTPUTS_FILE) {
      fs.writeFileSync(path.resolve(req.workspace, env.VANTREL_CI_OUTPUTS_FILE), dotenvOutputs(outputs));
    }
    return true;
  } catch (err) {
    say(`cannot write the step's report: ${err.message}`);
    return false;
  }
}

function main() {
  const env = process.env;
  const req = request(env);
  const found = findExecutable();
  if (found.error) {
    process.stderr.write(`${found.error}\n`);
    report(env, req, null, 1);
    process.exit(1);
  }
  let before = null;
  try {
    before = fs.statSync(req.summaryFile);
  } catch {
    // no earlier summary
  }
  const signals = handOnSignals();
  const child = spawn(found.exe, req.args, { cwd: req.workspace, env: req.env, stdio: ['ignore', 'inherit', 'inherit'] });
  signals.attach(child);
  child.on('error', (err) => {
    say(`cannot start ${found.exe}: ${err.message}`);
    report(env, req, null, 1);
    process.exit(1);
  });
  child.on('exit', (code, signal) => {
    signals.restore();
    const reported = report(env, req, readSummary(req.summaryFile, before), exitStatus(code, signal));
    if (!reported && code === 0) process.exit(1);
    endLike(code, signal);
  });
}

if (require.main === module) main();

module.exports = { kInputs, strictWanted };
