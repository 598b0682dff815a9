#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/api/multipart.h"
#include "test_support/in_memory.h"

namespace vantrel::api {
namespace {

TEST(Multipart, WireLayoutByteForByte) {
    MultipartBody w("0123456789abcdef");
    w.addFile("file", "app.js.map", test_support::memorySource(std::string("{\"v\":3}\r\n\0", 10)));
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
    w.finish();
    EXPECT_EQ(w.size(), static_cast<int64_t>(want.size()));
    EXPECT_EQ(test_support::readAll(w).value(), want);
}

TEST(Multipart, NamesEscapeBackslashAndQuote) {
    MultipartBody w("b");
    w.addFile("f\"ile", "C:\\dir\\\"x\".js", test_support::memorySource(""));
    w.finish();
    EXPECT_EQ(test_support::readAll(w).value(),
              "--b\r\nContent-Disposition: form-data; name=\"f\\\"ile\"; filename=\"C:\\\\dir\\\\\\\"x\\\".js\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\n\r\n--b--\r\n");
}

TEST(Multipart, LineBreaksAndNulInNamesCannotStartAHeaderOrAPart) {
    // A crafted file name that, sent raw, would close the head, end the part
    // and open a field "x" of its own.
    const std::string evil = std::string("a.zip\"\r\n--b\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\nv\0", 59);
    MultipartBody w("b");
    w.addFile("file", evil, test_support::memorySource("PK"));
    w.addField("n\r\name", "1");
    w.finish();
    const std::string body = test_support::readAll(w).value();
    EXPECT_EQ(body,
              "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.zip\\\"%0D%0A--b%0D%0A"
              "Content-Disposition: form-data; name=\\\"x\\\"%0D%0A%0D%0Av%00\"\r\n"
              "Content-Type: application/octet-stream\r\n\r\nPK"
              "\r\n--b\r\nContent-Disposition: form-data; name=\"n%0D%0Aame\"\r\n\r\n1"
              "\r\n--b--\r\n");
    // Exactly two part heads.
    size_t heads = 0;
    for (size_t at = body.find("--b\r\n"); at != std::string::npos; at = body.find("--b\r\n", at + 1)) ++heads;
    EXPECT_EQ(heads, 2u);
}

TEST(Multipart, PiecewiseReadsAtAnyOffsetGiveTheWholeBody) {
    MultipartBody w("bb");
    w.addFile("file", "x.bin", test_support::memorySource(std::string(1000, 'z') + "end"));
    w.addField("k", "value");
    w.finish();
    const std::string whole = test_support::readAll(w).value();
    ASSERT_EQ(static_cast<int64_t>(whole.size()), w.size());
    for (size_t chunk : {1u, 3u, 7u, 64u, 4096u}) {
        std::string got;
        std::string buf(chunk, '\0');
        for (int64_t at = 0; at < w.size();) {
            auto n = w.readAt(at, buf.data(), chunk);
            ASSERT_TRUE(n);
            ASSERT_GT(*n, 0u) << "chunk " << chunk << " at " << at;
            got.append(buf.data(), *n);
            at += static_cast<int64_t>(*n);
        }
        EXPECT_EQ(got, whole) << "chunk " << chunk;
        EXPECT_EQ(w.readAt(w.size(), buf.data(), chunk).value(), 0u);
    }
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
