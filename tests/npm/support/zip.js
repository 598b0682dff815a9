// Reads a zip archive's entries (names in order, and their bytes): enough
// to compare two bundles entry by entry.
'use strict';

const fs = require('fs');
const zlib = require('zlib');

function zipEntries(source) {
  const data = Buffer.isBuffer(source) ? source : fs.readFileSync(source);
  const eocd = data.lastIndexOf(Buffer.from([0x50, 0x4b, 0x05, 0x06]));
  if (eocd < 0) throw new Error('not a zip archive: no end of central directory');
  const count = data.readUInt16LE(eocd + 10);
  let at = data.readUInt32LE(eocd + 16);
  const entries = [];
  for (let i = 0; i < count; i++) {
    if (data.readUInt32LE(at) !== 0x02014b50) throw new Error(`bad central directory entry ${i}`);
    const method = data.readUInt16LE(at + 10);
    const compressed = data.readUInt32LE(at + 20);
    const nameLength = data.readUInt16LE(at + 28);
    const extraLength = data.readUInt16LE(at + 30);
    const commentLength = data.readUInt16LE(at + 32);
    const local = data.readUInt32LE(at + 42);
    const name = data.slice(at + 46, at + 46 + nameLength).toString();
    const dataAt = local + 30 + data.readUInt16LE(local + 26) + data.readUInt16LE(local + 28);
    const raw = data.slice(dataAt, dataAt + compressed);
    let bytes;
    if (method === 0) bytes = raw;
    else if (method === 8) bytes = zlib.inflateRawSync(raw);
    else throw new Error(`${name}: compression method ${method} not read here`);
    entries.push({ name, bytes });
    at += 46 + nameLength + extraLength + commentLength;
  }
  return entries;
}

module.exports = { zipEntries };
