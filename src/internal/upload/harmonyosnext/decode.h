// Decoding of the project's JSON5 trees into the configuration records.
//
// Members are taken in document order and matched to fields the way a
// standard JSON decoder of records does: the field whose key equals the
// member's key, otherwise one whose key equals it under simple Unicode case
// folding. A later member overwrites an earlier one; unknown keys are ignored.
// null leaves a text field unchanged and makes a nested record or a list
// absent; a null list element is an absent reference. A value of the wrong
// type is a failure, but the other members are still decoded and the record
// keeps everything filled in (a nested record or list element given a
// non-object value is present and empty).
#pragma once

#include <string_view>

#include "internal/json5/json5.h"
#include "internal/upload/harmonyosnext/model.h"
#include "internal/util/error.h"

namespace vantrel::harmonyosnext {

// Each fills `cfg` from `doc`; the error (the first wrong type met) says
// that something was not decoded.
util::Status decodeConfig(const json5::Value& doc, AppBuildProfileConfig& cfg);
util::Status decodeConfig(const json5::Value& doc, AppConfig& cfg);
util::Status decodeConfig(const json5::Value& doc, ModuleConfig& cfg);
util::Status decodeConfig(const json5::Value& doc, ModulePackageConfig& cfg);

// Whether two keys are equal under simple case folding (each code point
// mapped to the smallest of its upper- and lower-case forms).
bool keysEqualUnicodeFold(std::string_view a, std::string_view b);

}  // namespace vantrel::harmonyosnext
