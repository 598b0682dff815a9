// Named DWARF codes the readers decode: attribute forms, the attributes and
// tags of a unit's first entry, unit types, line-number program opcodes and
// line-table entry content types. Values are those of DWARF 5, plus the
// DWARF 2-4 and GNU codes the readers still accept. Plain enums with a fixed
// underlying type, so a raw code read from the data switches on them and
// compares with them directly; a code outside the list is just a value with
// no name.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vantrel::elfparser::dwarf {

// Unit lengths at or above this are escapes, not lengths.
inline constexpr uint64_t kReservedLengthMin = 0xfffffff0;
// The one escape in use: a 64-bit length follows (64-bit DWARF).
inline constexpr uint64_t kDwarf64Escape = 0xffffffff;

// Size of a section offset (and of a .debug_str_offsets entry).
constexpr size_t offsetSize(bool dwarf64) { return dwarf64 ? 8 : 4; }

// Where a unit's string offsets start when it names no DW_AT_str_offsets_base:
// just after the header of the first .debug_str_offsets contribution (unit
// length, version, padding).
constexpr uint64_t defaultStrOffsetsBase(bool dwarf64) { return dwarf64 ? 16 : 8; }

// Attribute forms (ULEB128 in abbreviations, so as wide as a code may be).
enum Form : uint64_t {
    DW_FORM_addr = 0x01,
    DW_FORM_block2 = 0x03,
    DW_FORM_block4 = 0x04,
    DW_FORM_data2 = 0x05,
    DW_FORM_data4 = 0x06,
    DW_FORM_data8 = 0x07,
    DW_FORM_string = 0x08,
    DW_FORM_block = 0x09,
    DW_FORM_block1 = 0x0a,
    DW_FORM_data1 = 0x0b,
    DW_FORM_flag = 0x0c,
    DW_FORM_sdata = 0x0d,
    DW_FORM_strp = 0x0e,
    DW_FORM_udata = 0x0f,
    DW_FORM_ref_addr = 0x10,
    DW_FORM_ref1 = 0x11,
    DW_FORM_ref2 = 0x12,
    DW_FORM_ref4 = 0x13,
    DW_FORM_ref8 = 0x14,
    DW_FORM_ref_udata = 0x15,
    DW_FORM_indirect = 0x16,
    DW_FORM_sec_offset = 0x17,
    DW_FORM_exprloc = 0x18,
    DW_FORM_flag_present = 0x19,
    DW_FORM_strx = 0x1a,
    DW_FORM_addrx = 0x1b,
    DW_FORM_ref_sup4 = 0x1c,
    DW_FORM_strp_sup = 0x1d,
    DW_FORM_data16 = 0x1e,
    DW_FORM_line_strp = 0x1f,
    DW_FORM_ref_sig8 = 0x20,
    DW_FORM_implicit_const = 0x21,
    DW_FORM_loclistx = 0x22,
    DW_FORM_rnglistx = 0x23,
    DW_FORM_ref_sup8 = 0x24,
    DW_FORM_strx1 = 0x25,
    DW_FORM_strx2 = 0x26,
    DW_FORM_strx3 = 0x27,
    DW_FORM_strx4 = 0x28,
    DW_FORM_addrx1 = 0x29,
    DW_FORM_addrx2 = 0x2a,
    DW_FORM_addrx3 = 0x2b,
    DW_FORM_addrx4 = 0x2c,
    // GNU extensions of DWARF 4 (split DWARF and supplementary files).
    DW_FORM_GNU_addr_index = 0x1f01,
    DW_FORM_GNU_str_index = 0x1f02,
    DW_FORM_GNU_ref_alt = 0x1f20,
    DW_FORM_GNU_strp_alt = 0x1f21,
};

// Attributes read from a unit's first entry.
enum Attribute : uint64_t {
    DW_AT_name = 0x03,
    DW_AT_stmt_list = 0x10,
    DW_AT_comp_dir = 0x1b,
    DW_AT_str_offsets_base = 0x72,
};

// Entry tags the readers tell apart.
enum Tag : uint64_t {
    DW_TAG_compile_unit = 0x11,
};

// DWARF 5 unit types (the header byte); older units count as DW_UT_compile.
enum UnitType : uint8_t {
    DW_UT_compile = 0x01,
    DW_UT_type = 0x02,
    DW_UT_partial = 0x03,
    DW_UT_skeleton = 0x04,
    DW_UT_split_compile = 0x05,
    DW_UT_split_type = 0x06,
};

// Standard line-number program opcodes. Opcode 0 introduces an extended
// opcode; the standard gives it no name of its own.
enum LineStandardOpcode : uint8_t {
    DW_LNS_extended_op = 0x00,
    DW_LNS_copy = 0x01,
    DW_LNS_advance_pc = 0x02,
    DW_LNS_advance_line = 0x03,
    DW_LNS_set_file = 0x04,
    DW_LNS_set_column = 0x05,
    DW_LNS_negate_stmt = 0x06,
    DW_LNS_set_basic_block = 0x07,
    DW_LNS_const_add_pc = 0x08,
    DW_LNS_fixed_advance_pc = 0x09,
    DW_LNS_set_prologue_end = 0x0a,
    DW_LNS_set_epilogue_begin = 0x0b,
    DW_LNS_set_isa = 0x0c,
};

// Extended line-number program opcodes.
enum LineExtendedOpcode : uint8_t {
    DW_LNE_end_sequence = 0x01,
    DW_LNE_set_address = 0x02,
    DW_LNE_define_file = 0x03,  // DWARF 2-4 only
    DW_LNE_set_discriminator = 0x04,
};

// Content types of DWARF 5 directory and file entries (ULEB128).
enum LineContentType : uint64_t {
    DW_LNCT_path = 0x1,
    DW_LNCT_directory_index = 0x2,
    DW_LNCT_timestamp = 0x3,
    DW_LNCT_size = 0x4,
    DW_LNCT_MD5 = 0x5,
};

}  // namespace vantrel::elfparser::dwarf
