// The switch words of the plugin's `strict` option and the CI step's
// `strict` input: those VANTREL_STRICT takes.
'use strict';

const assert = require('assert');
const path = require('path');
const { test } = require('node:test');
const { switchValue } = require(path.join(__dirname, '..', '..', 'packaging', 'npm', 'lib', 'switch.js'));

const cases = [
  [true, ['1', 'true', 'TRUE', ' Yes ', 'on', 'On', true]],
  [false, ['0', 'false', 'False', 'no', 'OFF', '', '  ', false]],
  [null, ['maybe', '2', 'y', 'enabled', 'true1']],
];

for (const [expected, values] of cases) {
  test(`${values.map((v) => JSON.stringify(v)).join(', ')} are ${expected}`, () => {
    for (const value of values) assert.strictEqual(switchValue(value), expected, JSON.stringify(value));
  });
}
