// Test fixture of the download core: a fresh core writing into a temporary
// DAT stream, raw R00 frame builders and readers of what was written.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "common/dat_walker.h"
#include "download/dat_format.h"
#include "download/rdlx_core.h"
#include "download/unpk.h"
#include "t01/bytes.h"

namespace g17test {

// STX, length, type, payload, 16-bit byte sum, ETX.
inline std::vector<uint8_t> raw_frame(uint8_t type, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> f{0x02, static_cast<uint8_t>(payload.size() + 6), type};
    f.insert(f.end(), payload.begin(), payload.end());
    uint16_t sum = 0;
    for (uint8_t b : f) sum = static_cast<uint16_t>(sum + b);
    f.push_back(static_cast<uint8_t>(sum >> 8));
    f.push_back(static_cast<uint8_t>(sum));
    f.push_back(0x03);
    return f;
}

inline void put_le_double(uint8_t* p, double v)
{
    g17::ByteWriter w(p, 8);
    w.ledouble(v);
}
inline double le_double(const uint8_t* p)
{
    g17::ByteReader r(p, 8);
    return r.ledouble();
}

struct DatCoreTest : ::testing::Test {
    FILE* dat = nullptr;
    std::vector<EphInfo> eph = std::vector<EphInfo>(EPH_SLOTS);
    IonInfo ion{};

    void SetUp() override
    {
        dat = std::tmpfile();
        ASSERT_NE(dat, nullptr);
        rdlx_InitDownload();
        rdlx_InitEphemeris(reinterpret_cast<uint8_t*>(eph.data()));
        rdlx_InitIonUTC(reinterpret_cast<uint8_t*>(&ion));
        rdlx_InitReceiverType(0);
        rdlx_InitFirmwareVersion(0, 0);
    }
    void TearDown() override
    {
        unpk_forget(dat);
        if (dat) std::fclose(dat);
        rdlx_InitDownload();
    }
    // A whole raw frame as it stands.
    int16_t put(const std::vector<uint8_t>& frame) { return rdlx_ProcessNextRecord(dat, frame.data(), frame.size()); }
    int16_t feed(uint8_t type, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> f = raw_frame(type, payload);
        return rdlx_ProcessNextRecord(dat, f.data(), f.size());
    }
    // What the stream holds, the gathered records included.
    std::vector<uint8_t> contents()
    {
        unpk_flush();
        std::fflush(dat);
        long here = std::ftell(dat);
        std::fseek(dat, 0, SEEK_END);
        long n = std::ftell(dat);
        std::vector<uint8_t> all(static_cast<size_t>(n));
        std::fseek(dat, 0, SEEK_SET);
        if (n > 0) {
            EXPECT_EQ(std::fread(all.data(), 1, all.size(), dat), all.size());
        }
        std::fseek(dat, here, SEEK_SET);
        return all;
    }
    // Records after the 361 placeholder bytes and the record 15 behind them.
    std::vector<DatRecord> body_records()
    {
        DatWalk w = walk_dat(contents());
        EXPECT_TRUE(w.ok) << w.error;
        if (w.records.size() < 6) return {};
        return std::vector<DatRecord>(w.records.begin() + 6, w.records.end());
    }
    std::vector<DatRecord> of_type(uint8_t type)
    {
        std::vector<DatRecord> out;
        for (const DatRecord& r : body_records())
            if (r.type == type) out.push_back(r);
        return out;
    }
};

}  // namespace g17test
