// In-memory stand-ins and one-call forms of the program's streaming
// interfaces, for tests that want a whole text in or out.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/api/source.h"
#include "internal/platform/error.h"
#include "internal/table/table.h"

namespace test_support {

// A byte source holding `content`.
std::unique_ptr<vantrel::api::ByteSource> memorySource(std::string content);

// Everything a byte source delivers, as one text.
vantrel::platform::Result<std::string> readAll(const vantrel::api::ByteSource& source);

// The table as one text, every line ending in "\n" (table::Print into a string).
std::string renderTable(const vantrel::table::Row& header, const std::vector<vantrel::table::Row>& rows);

// The SHA-256 of a text, in lower-case hex.
vantrel::platform::Result<std::string> sha256Hex(std::string_view bytes);

}  // namespace test_support
