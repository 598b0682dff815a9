// The symbol job reads only function symbols; the shortcut must give exactly
// the entries that filtering the whole table would, in table order.
#include <gtest/gtest.h>

#include "internal/elfparser/elf_file.h"
#include "internal/platform/mapped_file.h"
#include "unit/elfparser/fixture_objects.h"

namespace vantrel::elfparser {
namespace {

class FunctionSymbols : public ::testing::TestWithParam<std::string> {};

TEST_P(FunctionSymbols, EqualFilteredFullTable) {
    auto path = elf_test::fixtureObject(GetParam());
    if (!path) GTEST_SKIP() << GetParam() << ": toolchain piece missing";
    auto mapped = platform::MappedFile::open(*path);
    ASSERT_TRUE(mapped.has_value());
    auto elf = ElfFile::parse(mapped->bytes());
    ASSERT_TRUE(elf.has_value()) << elf.error().message;

    auto all = elf->symbols();
    auto funcs = elf->functionSymbols();
    ASSERT_EQ(all.has_value(), funcs.has_value());
    if (!all) {
        EXPECT_EQ(funcs.error().message, all.error().message);
        return;
    }
    std::vector<ElfSymbol> expected;
    for (const auto& s : *all) {
        if ((s.info & 0xf) == STT_FUNC && s.shndx != 0) expected.push_back(s);
    }
    ASSERT_EQ(funcs->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*funcs)[i].name, expected[i].name) << i;
        EXPECT_EQ((*funcs)[i].value, expected[i].value) << i;
        EXPECT_EQ((*funcs)[i].size, expected[i].size) << i;
        EXPECT_EQ((*funcs)[i].info, expected[i].info) << i;
        EXPECT_EQ((*funcs)[i].shndx, expected[i].shndx) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, FunctionSymbols, ::testing::ValuesIn(elf_test::allVariants()),
                         [](const auto& info) { return elf_test::variantTestName(info.param); });

}  // namespace
}  // namespace vantrel::elfparser
