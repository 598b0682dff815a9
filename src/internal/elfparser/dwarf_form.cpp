#include "internal/elfparser/dwarf_form.h"

#include <string>

namespace vantrel::elfparser {

namespace {

std::string hex(uint64_t v) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    do {
        s.insert(s.begin(), digits[v & 0xf]);
        v >>= 4;
    } while (v != 0);
    return "0x" + s;
}

}  // namespace

util::Status readForm(ByteReader& r, uint64_t form, const FormContext& ctx, int64_t implicitConst, FormValue& out) {
    using K = FormValue::Kind;
    const size_t offSize = ctx.dwarf64 ? 8 : 4;
    out = FormValue{};
    // DW_FORM_indirect names the real form in the data; a chain of them is bounded.
    for (int depth = 0; form == 0x16; ++depth) {
        if (depth > 4) return util::fail("too many indirect forms");
        form = r.uleb();
    }
    auto constant = [&](uint64_t v) {
        out.kind = K::Constant;
        out.u = v;
    };
    auto block = [&](uint64_t n) {
        out.kind = K::Block;
        out.block = r.bytes(n);
    };
    switch (form) {
        case 0x01: constant(r.uN(ctx.addrSize)); break;            // addr
        case 0x03: block(r.u16()); break;                          // block2
        case 0x04: block(r.u32()); break;                          // block4
        case 0x05: constant(r.u16()); break;                       // data2
        case 0x06: constant(r.u32()); break;                       // data4
        case 0x07: constant(r.u64()); break;                       // data8
        case 0x08: out.kind = K::String; out.s = r.cstr(); break;  // string
        case 0x09: block(r.uleb()); break;                         // block
        case 0x0a: block(r.u8()); break;                           // block1
        case 0x0b: constant(r.u8()); break;                        // data1
        case 0x0c: constant(r.u8()); break;                        // flag
        case 0x0d: constant(static_cast<uint64_t>(r.sleb())); break;  // sdata
        case 0x0e: out.kind = K::StrOffset; out.u = r.uN(offSize); break;  // strp
        case 0x0f: constant(r.uleb()); break;                              // udata
        case 0x10: constant(r.uN(ctx.version <= 2 ? ctx.addrSize : offSize)); break;  // ref_addr
        case 0x11: constant(r.u8()); break;                                           // ref1
        case 0x12: constant(r.u16()); break;                                          // ref2
        case 0x13: constant(r.u32()); break;                                          // ref4
        case 0x14: constant(r.u64()); break;                                          // ref8
        case 0x15: constant(r.uleb()); break;                                         // ref_udata
        case 0x17: constant(r.uN(offSize)); break;                                    // sec_offset
        case 0x18: block(r.uleb()); break;                                            // exprloc
        case 0x19: constant(1); break;                                                // flag_present
        case 0x1a: out.kind = K::StrIndex; out.u = r.uleb(); break;                   // strx
        case 0x1b: constant(r.uleb()); break;                                         // addrx
        case 0x1c: constant(r.u32()); break;                                          // ref_sup4
        case 0x1d: r.uN(offSize); break;  // strp_sup: lives in a supplementary file we do not have
        case 0x1e: block(16); break;      // data16
        case 0x1f: out.kind = K::LineStrOffset; out.u = r.uN(offSize); break;  // line_strp
        case 0x20: constant(r.u64()); break;                                   // ref_sig8
        case 0x21: constant(static_cast<uint64_t>(implicitConst)); break;      // implicit_const
        case 0x22: constant(r.uleb()); break;                                  // loclistx
        case 0x23: constant(r.uleb()); break;                                  // rnglistx
        case 0x24: constant(r.u64()); break;                                   // ref_sup8
        case 0x25: out.kind = K::StrIndex; out.u = r.u8(); break;              // strx1
        case 0x26: out.kind = K::StrIndex; out.u = r.u16(); break;             // strx2
        case 0x27: out.kind = K::StrIndex; out.u = r.uN(3); break;             // strx3
        case 0x28: out.kind = K::StrIndex; out.u = r.u32(); break;             // strx4
        case 0x29: constant(r.u8()); break;                                    // addrx1
        case 0x2a: constant(r.u16()); break;                                   // addrx2
        case 0x2b: constant(r.uN(3)); break;                                   // addrx3
        case 0x2c: constant(r.u32()); break;                                   // addrx4
        case 0x1f01: constant(r.uleb()); break;                                // GNU_addr_index
        case 0x1f02: out.kind = K::StrIndex; out.u = r.uleb(); break;          // GNU_str_index
        case 0x1f20: constant(r.uN(offSize)); break;                           // GNU_ref_alt
        case 0x1f21: r.uN(offSize); break;  // GNU_strp_alt: supplementary file, not available
        default: return util::fail("unknown attribute form " + hex(form));
    }
    if (r.failed()) return util::fail("attribute value of form " + hex(form) + " runs past the end of its data");
    return {};
}

}  // namespace vantrel::elfparser
