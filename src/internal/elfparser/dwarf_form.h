// Attribute values by form, shared by entry decoding and DWARF 5 line-table
// headers. Only what the callers need is kept; every form is consumed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "internal/elfparser/byte_reader.h"
#include "internal/util/error.h"

namespace vantrel::elfparser {

struct FormContext {
    uint16_t version = 0;
    uint8_t addrSize = 0;
    bool dwarf64 = false;
};

struct FormValue {
    enum class Kind { None, Constant, String, StrOffset, LineStrOffset, StrIndex, Block };
    Kind kind = Kind::None;
    uint64_t u = 0;
    std::string_view s;
    std::span<const uint8_t> block;
};

// Reads one value; fails on an unknown form or when the reader runs out.
util::Status readForm(ByteReader& r, uint64_t form, const FormContext& ctx, int64_t implicitConst, FormValue& out);

}  // namespace vantrel::elfparser
