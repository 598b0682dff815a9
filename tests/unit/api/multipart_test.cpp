#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/api/multipart.h"

namespace vantrel::api {
namespace {

TEST(Multipart, WireLayoutByteForByte) {
    MultipartWriter w("0123456789abcdef");
    w.addFile("file", "app.js.map", std::string("{\"v\":3}\r\n\0", 10));
    w.addField("releaseName", "1.0");
    w.addField("jsName", "");
    EXPECT_EQ(w.contentType(), "multipart/form-data; boundary=0123456789abcdef");
    const std::string want =
        "--0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"app.js.map\"\r\n"
        "Content-Type: application/octet-stream\r\n"
        "\r\n" +
        std::string("{\"v\":3}\r\n\0", 10) +
        "\r\n--0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"releaseName\"\r\n"
        "\r\n"
        "1.0"
        "\r\n--0123456789abcdef\r\n"
        "Content-Disposition: form-data; name=\"jsName\"\r\n"
        "\r\n"
        "\r\n--0123456789abcdef--\r\n";
    EXPECT_EQ(w.finish(), want);
}

TEST(Multipart, NamesEscapeBackslashAndQuote) {
    MultipartWriter w("b");
    w.addFile("f\"ile", "C:\\dir\\\"x\".js", "");
    EXPECT_EQ(w.finish(),
              "--b\r\nContent-Disposition: form-data; name=\"f\\\"ile\"; filename=\"C:\\\\dir\\\\\\\"x\\\".js\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n--b--\r\n");
}

TEST(Multipart, BoundaryIsSixtyFreshHexDigits) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        auto b = NewBoundary();
        ASSERT_TRUE(b);
        EXPECT_THAT(*b, ::testing::MatchesRegex("[0-9a-f]{60}"));
        seen.insert(*b);
    }
    EXPECT_EQ(seen.size(), 20u);
}

}  // namespace
}  // namespace vantrel::api
