// The words VANTREL_STRICT (and VANTREL_PROGRESS) take, as the executable
// reads them, for the plugin's `strict` option and the CI step's `strict`
// input: 1, true, yes, on are on; 0, false, no, off and the empty text are
// off; any case, blanks around ignored.
'use strict';

const kOn = ['1', 'true', 'yes', 'on'];
const kOff = ['0', 'false', 'no', 'off', ''];
const kWords = '1, true, yes, on, 0, false, no, off';

// true or false; null for a value that is none of the words (the caller
// says so and takes it as off, as the executable does).
function switchValue(value) {
  if (typeof value === 'boolean') return value;
  const word = String(value).trim().toLowerCase();
  if (kOn.includes(word)) return true;
  if (kOff.includes(word)) return false;
  return null;
}

module.exports = { switchValue, switchWords: kWords };
