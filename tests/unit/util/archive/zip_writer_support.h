// Archives read back through libzip, for the zip writer tests of every system.
#pragma once

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::util::zip_test {

// libzip: the archive opens with its consistency checks (local against
// central headers), and gives back each entry's name, bytes, attributes and
// the local and central timestamp fields.
struct LibzipEntry {
    std::string name;
    std::string data;
    uint8_t opsys = 0;
    uint32_t attrs = 0;
    std::string localExtTime, centralExtTime;
};

inline std::vector<LibzipEntry> readWithLibzip(const std::string& path) {
    int code = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code),
                                                      &zip_discard);
    EXPECT_TRUE(za) << "libzip error " << code;
    std::vector<LibzipEntry> out;
    if (!za) return out;
    const zip_int64_t n = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto idx = static_cast<zip_uint64_t>(i);
        LibzipEntry e;
        e.name = zip_get_name(za.get(), idx, ZIP_FL_ENC_RAW);
        zip_file_get_external_attributes(za.get(), idx, 0, &e.opsys, &e.attrs);
        for (auto [flag, dst] :
             {std::pair{ZIP_FL_LOCAL, &e.localExtTime}, std::pair{ZIP_FL_CENTRAL, &e.centralExtTime}}) {
            zip_uint16_t len = 0;
            const zip_uint8_t* d = zip_file_extra_field_get_by_id(za.get(), idx, 0x5455, 0, &len, flag);
            if (d != nullptr) dst->assign(reinterpret_cast<const char*>(d), len);
        }
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> f(zip_fopen_index(za.get(), idx, 0), &zip_fclose);
        EXPECT_TRUE(f) << e.name;
        if (f) {
            char buf[65536];
            zip_int64_t got;
            while ((got = zip_fread(f.get(), buf, sizeof buf)) > 0) e.data.append(buf, static_cast<size_t>(got));
            EXPECT_EQ(got, 0) << e.name;
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace vantrel::util::zip_test
