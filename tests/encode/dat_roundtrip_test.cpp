// The DAT reader is the inverse of the DAT writer: every record of the DAT
// files gavrel17 writes from the end-to-end fixtures (an R00 file with every
// raw record type the writer knows, T0x streams of plain, navigation and
// auxiliary records) reads back into structures that the DAT layouts gather
// into the same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "common/dat_sources.h"
#include "common/dat_walker.h"
#include "common/encode_state.h"
#include "encode/dat_reader.h"
#include "t01/dat_layout.h"

namespace g17test {
namespace {

TEST(DatRoundTrip, EveryRecordGavrel17WritesReadsBackToTheSameBytes)
{
    std::vector<Bytes> files;
    for (const DatSource& source : every_dat_type_runs()) {
        files.push_back(run_to_dat(source));
        ASSERT_FALSE(files.back().empty()) << source.name;
    }
    EncodeState e;
    e.alloc_slots();
    std::set<int> read, skipped;
    for (const Bytes& dat : files) {
        const DatWalk walk = walk_dat(dat);
        ASSERT_TRUE(walk.ok) << walk.error;
        FILE* f = std::tmpfile();
        std::fwrite(dat.data(), 1, dat.size(), f);
        std::rewind(f);
        for (const DatRecord& want : walk.records) {
            SCOPED_TRACE("DAT type " + std::to_string(want.type) + " at " + std::to_string(want.offset));
            uint8_t status = 9;
            const int32_t n = datReadNextRecord(e.s, f, 0, &status);
            EXPECT_EQ(status, 0);
            if (n == 0) {
                skipped.insert(want.type);
                continue;
            }
            ASSERT_EQ(n, static_cast<int32_t>(want.length));
            read.insert(want.type);
            dat_header_t h = e.header();
            const int slot = dat_slot_of(want.type);
            uint8_t body[70000];
            g17::ByteWriter out(body, sizeof body);
            g17::DatWalk w = g17::dat_gather(out, h, e.s->datSlots[slot], dat_slot_record_size(slot));
            ASSERT_TRUE(g17::dat_walk_record(w, want.type));
            Bytes again(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + 4);
            again.insert(again.end(), body, body + out.pos);
            EXPECT_EQ(again, want.bytes);
            EXPECT_EQ(g17::dat_record_length(h, e.s->datSlots[slot], dat_slot_record_size(slot)), want.length);
        }
        uint8_t status = 0;
        EXPECT_EQ(datReadNextRecord(e.s, f, 0, &status), -1);
        std::fclose(f);
    }
    EXPECT_EQ(skipped, (std::set<int>{3, 7, 10})) << "the types without a reader";
    const std::set<int> every = {5, 11, 12, 15, 16, 17, 19, 20, 21, 25, 26, 27, 28, 29, 30, 31, 32, 33, 40, 98, 99, 101, 102};
    EXPECT_EQ(read, every);
}

}  // namespace
}  // namespace g17test
