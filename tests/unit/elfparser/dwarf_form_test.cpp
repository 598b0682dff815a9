#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "internal/elfparser/dwarf_constants.h"
#include "internal/elfparser/dwarf_form.h"

namespace vantrel::elfparser {
namespace {

// Values by form as the entry and line-table readers see them, and the texts
// of the failures they pass on.
struct FormCase {
    const char* name;
    uint64_t form;
    std::vector<uint8_t> data;
    FormValue::Kind kind;  // when it succeeds
    uint64_t u;
    size_t consumed;
    const char* error;  // nullptr when it succeeds
};

void PrintTo(const FormCase& c, std::ostream* os) { *os << c.name; }

class DwarfForm : public ::testing::TestWithParam<FormCase> {};

TEST_P(DwarfForm, ReadsOrFails) {
    const FormCase& c = GetParam();
    ByteReader r(c.data, false);
    const FormContext ctx{5, 8, false};
    FormValue v;
    auto st = readForm(r, c.form, ctx, -3, v);
    if (c.error != nullptr) {
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, c.error);
        return;
    }
    ASSERT_TRUE(st) << st.error().message;
    EXPECT_EQ(v.kind, c.kind);
    EXPECT_EQ(v.u, c.u);
    EXPECT_EQ(r.offset(), c.consumed);
}

using K = FormValue::Kind;
INSTANTIATE_TEST_SUITE_P(
    DwarfFormCases, DwarfForm,
    ::testing::Values(
        FormCase{"Data4", dwarf::DW_FORM_data4, {1, 2, 3, 4}, K::Constant, 0x04030201, 4, nullptr},
        FormCase{"Strx3", dwarf::DW_FORM_strx3, {1, 2, 3}, K::StrIndex, 0x030201, 3, nullptr},
        FormCase{"LineStrp", dwarf::DW_FORM_line_strp, {9, 0, 0, 0}, K::LineStrOffset, 9, 4, nullptr},
        FormCase{
            "ImplicitConst", dwarf::DW_FORM_implicit_const, {}, K::Constant, static_cast<uint64_t>(-3), 0, nullptr},
        FormCase{"IndirectUdata", dwarf::DW_FORM_indirect, {0x0f, 0x81, 0x01}, K::Constant, 0x81, 3, nullptr},
        FormCase{"GnuStrIndex", dwarf::DW_FORM_GNU_str_index, {0x05}, K::StrIndex, 5, 1, nullptr},
        FormCase{"Unknown", 0x1f22, {}, K::None, 0, 0, "unknown attribute form 0x1f22"},
        FormCase{"UnknownBehindIndirect", dwarf::DW_FORM_indirect, {0x02}, K::None, 0, 0, "unknown attribute form 0x2"},
        FormCase{"IndirectChain",
                 dwarf::DW_FORM_indirect,
                 {0x16, 0x16, 0x16, 0x16, 0x16, 0x0b, 0},
                 K::None,
                 0,
                 0,
                 "too many indirect forms"},
        FormCase{"Truncated",
                 dwarf::DW_FORM_data8,
                 {1, 2, 3},
                 K::None,
                 0,
                 0,
                 "attribute value of form 0x7 runs past the end of its data"}),
    [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace vantrel::elfparser
