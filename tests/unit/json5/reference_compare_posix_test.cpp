// POSIX only: node runs as a child process.
// The reader's decoding of the test tables against the JSON5 reference
// implementation (Debian's node-json5 under node): the same trees for the
// valid documents, a rejection for the invalid ones. Skipped when node or the
// module is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "internal/json5/json5.h"
#include "test_support/process.h"
#include "test_support/temp_dir.h"
#include "unit/json5/cases.h"
#include "unit/json5/dump.h"
#include "unit/json5/sample_documents.h"

namespace vantrel::json5 {
namespace {

// Where Debian installs node modules; node from other sources does not look
// there by itself.
constexpr const char* kNodeModulePath = "/usr/share/nodejs:/usr/lib/nodejs";
constexpr int kModuleMissingExit = 3;

// Reads documents, one hex-encoded per line, and writes one line each:
// "OK <hex of the canonical text>", "ERR" or "SKIP" (not valid UTF-8: node
// would read it with replacement characters). The canonical text is the one
// of dumpValue with NumberText::Bits.
constexpr const char* kScript = R"js(
let JSON5;
try { JSON5 = require('json5'); } catch (e) { process.exit(3); }
const fs = require('fs');
const hex2 = (n) => n.toString(16).padStart(2, '0');
function str(s) {
  let out = '"';
  for (const ch of s) {
    const c = ch.codePointAt(0);
    if (ch === '"' || ch === '\\') out += '\\' + ch;
    else if (c < 0x20 || c === 0x7f) out += '\\u' + c.toString(16).padStart(4, '0');
    else out += ch;
  }
  return out + '"';
}
function num(n) {
  if (Number.isNaN(n)) return 'NaN';
  const view = new DataView(new ArrayBuffer(8));
  view.setFloat64(0, n);
  let out = '';
  for (let i = 0; i < 8; i++) out += hex2(view.getUint8(i));
  return out;
}
function dump(v) {
  if (v === null) return 'null';
  if (typeof v === 'boolean') return String(v);
  if (typeof v === 'number') return num(v);
  if (typeof v === 'string') return str(v);
  if (Array.isArray(v)) return '[' + v.map(dump).join(',') + ']';
  return '{' + Object.keys(v).map((k) => str(k) + ':' + dump(v[k])).join(',') + '}';
}
const lines = fs.readFileSync(process.argv[2], 'utf8').split('\n').filter((l) => l.length > 0);
const out = [];
for (const line of lines) {
  const bytes = Buffer.from(line.slice(1), 'hex');
  const text = bytes.toString('utf8');
  if (!Buffer.from(text, 'utf8').equals(bytes)) { out.push('SKIP'); continue; }
  try { out.push('OK ' + Buffer.from(dump(JSON5.parse(text)), 'utf8').toString('hex')); }
  catch (e) { out.push('ERR'); }
}
process.stdout.write(out.join('\n') + '\n');
)js";

std::string findNode() {
    const std::string node = test_support::findProgram("node");
    return node.empty() ? test_support::findProgram("nodejs") : node;
}

std::string toHex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 0xF];
    }
    return out;
}

std::string fromHex(std::string_view hex) {
    auto nibble = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string out;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out += static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1]));
    }
    return out;
}

// A key that a JavaScript object orders first, by number: a canonical
// decimal below 2^32 - 1.
bool isArrayIndex(const std::string& key) {
    constexpr std::uint64_t kMaxArrayIndex = 0xFFFFFFFEu;
    constexpr std::size_t kMaxIndexDigits = 10;
    if (key.empty() || key.size() > kMaxIndexDigits || (key.size() > 1 && key[0] == '0')) return false;
    if (!std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    return std::stoull(key) <= kMaxArrayIndex;
}

// The tree as a JavaScript object holds it: a repeated key keeps its first
// place and its last value, array-index keys come first in numeric order.
Value asJavaScriptObject(const Value& v) {
    Value out = v;
    if (v.kind == Kind::Array) {
        for (auto& e : out.array) e = asJavaScriptObject(e);
    } else if (v.kind == Kind::Object) {
        out.object.clear();
        std::map<std::string, std::size_t> place;
        for (const auto& m : v.object) {
            auto [it, fresh] = place.emplace(m.key, out.object.size());
            if (fresh) {
                out.object.push_back({m.key, asJavaScriptObject(m.value)});
            } else {
                out.object[it->second].value = asJavaScriptObject(m.value);
            }
        }
        std::stable_partition(out.object.begin(), out.object.end(),
                              [](const Member& m) { return isArrayIndex(m.key); });
        auto indexEnd =
            std::find_if(out.object.begin(), out.object.end(), [](const Member& m) { return !isArrayIndex(m.key); });
        std::stable_sort(out.object.begin(), indexEnd,
                         [](const Member& a, const Member& b) { return std::stoull(a.key) < std::stoull(b.key); });
    }
    return out;
}

// Runs the reference over the documents; an empty result means "skip".
std::vector<std::string> referenceResults(const std::vector<std::string>& documents, std::string& skipReason) {
    std::string node = findNode();
    if (node.empty()) {
        skipReason = "node is not installed (apt-get install nodejs node-json5)";
        return {};
    }
    test_support::TempDir dir;
    std::string input;
    for (const auto& d : documents) input += "x" + toHex(d) + "\n";
    std::string inputPath = dir.write("documents.txt", input);
    std::string scriptPath = dir.write("reference.js", kScript);
    test_support::RunOptions options;
    const char* existing = std::getenv("NODE_PATH");
    options.setEnv["NODE_PATH"] = std::string(kNodeModulePath) + (existing ? std::string(":") + existing : "");
    auto r = test_support::run(node, {scriptPath, inputPath}, options);
    if (r.exitCode == kModuleMissingExit) {
        skipReason = "the json5 module for node is not installed (apt-get install node-json5)";
        return {};
    }
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::stringstream out(r.out);
    std::string line;
    while (std::getline(out, line)) lines.push_back(line);
    EXPECT_EQ(lines.size(), documents.size()) << r.err;
    return lines;
}

TEST(Json5Reference, ValidDocumentsDecodeAlike) {
    std::vector<std::string> names, documents;
    for (const auto& c : validJson5Cases()) {
        names.push_back(c.name);
        documents.push_back(c.document);
    }
    const std::pair<const char*, std::string> samples[] = {
        {"sampleBuildProfile", sampleBuildProfile()},
        {"sampleAppJson5", sampleAppJson5()},
        {"sampleModuleJson5", sampleModuleJson5()},
        {"sampleOhPackage", sampleOhPackage()},
    };
    for (const auto& [name, doc] : samples) {
        names.push_back(name);
        documents.push_back(doc);
    }
    std::string skipReason;
    auto results = referenceResults(documents, skipReason);
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_EQ(results.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        auto ours = Parse(documents[i]);
        ASSERT_TRUE(ours.has_value()) << names[i];
        ASSERT_EQ(results[i].substr(0, 3), "OK ") << names[i] << ": the reference rejects it";
        EXPECT_EQ(dumpValue(asJavaScriptObject(*ours), NumberText::Bits), fromHex(results[i].substr(3))) << names[i];
    }
}

TEST(Json5Reference, InvalidDocumentsAreRejectedAlike) {
    std::vector<std::string> names, documents;
    for (const auto& c : invalidJson5Cases()) {
        // The reference has no depth limit.
        if (c.message.starts_with("nesting deeper")) continue;
        names.push_back(c.name);
        documents.push_back(c.document);
    }
    std::string skipReason;
    auto results = referenceResults(documents, skipReason);
    if (!skipReason.empty()) GTEST_SKIP() << skipReason;
    ASSERT_EQ(results.size(), documents.size());
    for (std::size_t i = 0; i < documents.size(); ++i) {
        if (results[i] == "SKIP") continue;  // not UTF-8: the reference cannot see the bytes
        EXPECT_EQ(results[i], "ERR") << names[i] << ": the reference accepts it";
    }
}

}  // namespace
}  // namespace vantrel::json5
