// The tables of JSON5 documents shared by the reader's tests and the
// cross-check against the reference implementation: valid documents with the
// tree they decode to, invalid ones with the failure they give.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

namespace vantrel::json5 {

struct ValidCase {
    const char* name;
    std::string document;
    std::string expected;  // dumpValue of the decoded tree; empty: only acceptance is checked
};

struct InvalidCase {
    const char* name;
    std::string document;
    std::string message;
    std::size_t line;
    std::size_t column;
};

void PrintTo(const ValidCase& c, std::ostream* os);
void PrintTo(const InvalidCase& c, std::ostream* os);

const std::vector<ValidCase>& validJson5Cases();
const std::vector<InvalidCase>& invalidJson5Cases();

}  // namespace vantrel::json5
