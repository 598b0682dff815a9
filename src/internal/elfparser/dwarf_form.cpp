/*
 * Decodes one attribute value from the reader's current position, with the form code deciding how
 * many bytes to take and what kind of result to record. Sizes that vary between units come from
 * the FormContext. Strings held in other sections are returned as an offset or index for the
 * caller to resolve. The reader is left just after the value on success, so attributes can be read
 * one after another.
 */
#include "internal/elfparser/dwarf_form.h"

#include <string>

#include "internal/elfparser/dwarf_constants.h"
#include "internal/elfparser/hex_text.h"

namespace vantrel::elfparser {

util::Status readForm(ByteReader& r, uint64_t form, const FormContext& ctx, int64_t implicitConst, FormValue& out) {
    using namespace dwarf;
    using K = FormValue::Kind;
    const size_t offSize = dwarf::offsetSize(ctx.dwarf64);
    // Clears whatever an earlier call left, so a reused FormValue can't carry an old string or
    // block along.
    out = FormValue{};
    // DW_FORM_indirect names the real form in the data; a chain of them is bounded.
    for (int depth = 0; form == DW_FORM_indirect; ++depth) {
        // Up to five codes are read; if the fifth is again indirect, the call fails. When the data
        // runs out, uleb gives 0, which no case below accepts, so the loop ends and the default
        // case reports the error.
        if (depth > 4) return util::fail("too many indirect forms");
        form = r.uleb();
    }
    auto constant = [&](uint64_t v) {
        out.kind = K::Constant;
        out.u = v;
    };
    auto block = [&](uint64_t n) {
        out.kind = K::Block;
        // This is a view into the reader's data, not a copy, so it is valid only while those bytes
        // are. The same goes for the string of DW_FORM_string.
        out.block = r.bytes(n);
    };
    switch (form) {
        // uN fails for a size of 0 or above 8, so a bad addrSize ends up as an error at the final
        // check.
        case DW_FORM_addr: constant(r.uN(ctx.addrSize)); break;
        case DW_FORM_block2: block(r.u16()); break;
        case DW_FORM_block4: block(r.u32()); break;
        case DW_FORM_data2: constant(r.u16()); break;
        case DW_FORM_data4: constant(r.u32()); break;
        case DW_FORM_data8: constant(r.u64()); break;
        case DW_FORM_string:
            out.kind = K::String;
            out.s = r.cstr();
            break;
        case DW_FORM_block: block(r.uleb()); break;
        case DW_FORM_block1: block(r.u8()); break;
        case DW_FORM_data1: constant(r.u8()); break;
        case DW_FORM_flag: constant(r.u8()); break;
        // Signed values are kept as their 64-bit two's complement pattern: the byte 0x7f decodes
        // to -1 and is stored as all ones. Casting u back to int64_t restores the sign.
        case DW_FORM_sdata: constant(static_cast<uint64_t>(r.sleb())); break;
        case DW_FORM_strp:
            out.kind = K::StrOffset;
            out.u = r.uN(offSize);
            break;
        case DW_FORM_udata: constant(r.uleb()); break;
        // DWARF 2 gave this form the size of an address; later versions use the offset size. With
        // 8-byte addresses in 32-bit DWARF that is 8 bytes against 4, and a wrong choice would
        // misplace every following attribute.
        case DW_FORM_ref_addr: constant(r.uN(ctx.version <= 2 ? ctx.addrSize : offSize)); break;
        case DW_FORM_ref1: constant(r.u8()); break;
        case DW_FORM_ref2: constant(r.u16()); break;
        case DW_FORM_ref4: constant(r.u32()); break;
        case DW_FORM_ref8: constant(r.u64()); break;
        case DW_FORM_ref_udata: constant(r.uleb()); break;
        case DW_FORM_sec_offset: constant(r.uN(offSize)); break;
        case DW_FORM_exprloc: block(r.uleb()); break;
        // The presence of the attribute is the value, so no bytes are read.
        case DW_FORM_flag_present: constant(1); break;
        case DW_FORM_strx:
            out.kind = K::StrIndex;
            out.u = r.uleb();
            break;
        case DW_FORM_addrx: constant(r.uleb()); break;
        case DW_FORM_ref_sup4: constant(r.u32()); break;
        // The bytes are read only to move past them; the kind stays None, which tells the caller
        // there is no usable value.
        case DW_FORM_strp_sup: r.uN(offSize); break;  // lives in a supplementary file we do not have
        case DW_FORM_data16: block(16); break;
        case DW_FORM_line_strp:
            out.kind = K::LineStrOffset;
            out.u = r.uN(offSize);
            break;
        case DW_FORM_ref_sig8: constant(r.u64()); break;
        // The value is stored in the abbreviation, not in the entry, so it comes in as an argument
        // and the reader doesn't move.
        case DW_FORM_implicit_const: constant(static_cast<uint64_t>(implicitConst)); break;
        case DW_FORM_loclistx: constant(r.uleb()); break;
        case DW_FORM_rnglistx: constant(r.uleb()); break;
        case DW_FORM_ref_sup8: constant(r.u64()); break;
        case DW_FORM_strx1:
            out.kind = K::StrIndex;
            out.u = r.u8();
            break;
        case DW_FORM_strx2:
            out.kind = K::StrIndex;
            out.u = r.u16();
            break;
        case DW_FORM_strx3:
            out.kind = K::StrIndex;
            out.u = r.uN(3);
            break;
        case DW_FORM_strx4:
            out.kind = K::StrIndex;
            out.u = r.u32();
            break;
        case DW_FORM_addrx1: constant(r.u8()); break;
        case DW_FORM_addrx2: constant(r.u16()); break;
        case DW_FORM_addrx3: constant(r.uN(3)); break;
        case DW_FORM_addrx4: constant(r.u32()); break;
        case DW_FORM_GNU_addr_index: constant(r.uleb()); break;
        case DW_FORM_GNU_str_index:
            out.kind = K::StrIndex;
            out.u = r.uleb();
            break;
        case DW_FORM_GNU_ref_alt: constant(r.uN(offSize)); break;
        case DW_FORM_GNU_strp_alt: r.uN(offSize); break;  // supplementary file, not available
        // The size of an unknown form can't be known, so it can't be skipped and decoding has to
        // stop.
        default: return util::fail("unknown attribute form " + hex(form));
    }
    // One check is enough for all the cases because the reader's failed flag stays set. By then
    // out may hold zeros from the failed read, so use it only when the status is success.
    if (r.failed()) return util::fail("attribute value of form " + hex(form) + " runs past the end of its data");
    return {};
}

}  // namespace vantrel::elfparser
