// libFuzzer entry: one input is one service answer. It is decoded the way the
// client decodes answers (the envelope, and the release list with its nested
// records); a rejected answer is an ordinary outcome. Beyond crashes, the
// input quoted as a request string must parse back as a string, and as the
// same text when it is valid UTF-8.
#include <utf8proc.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "internal/api/api.h"
#include "internal/api/json.h"
#include "internal/api/records.h"

namespace {

bool validUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        utf8proc_int32_t cp = 0;
        const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                        static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
        if (n <= 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "json_fuzzer: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vantrel;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    api::ResponseData envelope;
    (void)api::DecodeJson(text, envelope);
    api::ReleaseResponseData list;
    (void)api::DecodeJson(text, list);

    auto quoted = api::json::Parse(api::json::Quote(text));
    if (!quoted) finding("a quoted text does not parse");
    if (!quoted->is_string()) finding("a quoted text parses as something else than a string");
    if (validUtf8(text) && quoted->get<std::string>() != text) finding("a quoted text reads back changed");
    return 0;
}
