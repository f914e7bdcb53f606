// Sources of every kind joined two by two, in both orders: each source's
// records convert as they do when it is converted alone, whatever came before
// it, and an R00 source brings its own receiver type and firmware.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/dat_walker.h"
#include "common/r00_build.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "common/test_util.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

struct Source {
    std::string name;
    Bytes bytes;
};

// An R00 file of a receiver of type 30, firmware 5.40 and 3.12, with
// dual-frequency measurement epochs at the given times and no record that
// names the receiver: its records are decoded with its header's settings.
Source r00_source(const std::vector<uint32_t>& times)
{
    std::vector<Bytes> records;
    for (uint32_t t : times) {
        std::vector<RawSat> sats;
        for (uint8_t sv : {3, 9, 17}) {
            RawSat s;
            s.sv = sv;
            s.flags1 = 1;
            s.range = 2600000000u + 1000u * sv + t / 1000;
            s.phase = 100000000 * sv + t / 1000;
            s.phase2 = 80000000 * sv + t / 1000;
            sats.push_back(s);
        }
        records.push_back(raw17_record(t, 0, sats));
    }
    return {"rx.r00", r00_file(R00Header{}, sample_eph_blocks(), sample_ion_block(), records)};
}

// T0x records whose record 30 names another receiver (type 2) and firmware.
std::vector<Bytes> t0x_frames()
{
    std::vector<Bytes> frames = clean_t0x_records(4);
    frames.insert(frames.begin() + 1, seal_frame({0x02, 0, 30, 1, 2, 6, 0x00, 0x12, 0xD6, 0x87, 0x00, 0x02, 10, '1',
                                                  '2', '3', '4', '5', '6', '7', '8', '9', '0'}));
    return frames;
}

struct Joined {
    int status;
    std::string output;
    std::vector<DatRecord> records;
};

Joined convert(const std::vector<const Source*>& list)
{
    TempDir dir;
    std::string joined;
    for (const Source* s : list) {
        EXPECT_TRUE(write_file(dir.file(s->name), s->bytes));
        joined += (joined.empty() ? "" : "+") + dir.file(s->name);
    }
    const RunResult r = run_gavrel17({"-d", joined, dir.file("out.dat")});
    Joined run{r.status, r.output, {}};
    DatWalk w = walk_dat_file(dir.file("out.dat"));
    EXPECT_TRUE(w.ok) << w.error;
    run.records = w.records;
    return run;
}

// The records of the measurement and position types, in order.
std::vector<Bytes> epochs_of(const std::vector<DatRecord>& records)
{
    std::vector<Bytes> out;
    for (const DatRecord& r : records)
        if (r.type == 11 || r.type == 17 || r.type == 27 || r.type == 29) out.push_back(r.bytes);
    return out;
}

// Receiver type and firmware versions of the receiver message record.
Bytes receiver_of(const std::vector<DatRecord>& records)
{
    for (const DatRecord& r : records)
        if (r.type == 5 && r.sub == 2 && r.bytes.size() > 40)
            return {r.bytes[6], r.bytes[7], r.bytes[8], r.bytes[9], r.bytes[40]};
    return {};
}

// Times of week (ms) of the records 17 of a DAT file.
std::vector<uint32_t> times_of_rec17(const std::vector<DatRecord>& records)
{
    std::vector<uint32_t> out;
    for (const DatRecord& r : records) {
        if (r.type != 17) continue;
        double t;
        std::memcpy(&t, r.bytes.data() + 4, sizeof t);
        out.push_back(static_cast<uint32_t>(t));
    }
    return out;
}

// The T0x sources, and an R00 source whose epochs fall on the times of theirs
// (epochs that step back by more than 15 s end a run, whichever order).
std::vector<Source> sources()
{
    HuffmanInit();
    const Bytes t00 = concat(t0x_frames());
    std::vector<Source> s{{"plain.t00", t00},
                          {"coded.t01", huffman_code(t00, false)},
                          {"packets.t02", t02_stream(2, t0x_frames(), 6)}};
    HuffmanClose();
    const std::vector<uint32_t> times = times_of_rec17(convert({&s[0]}).records);
    EXPECT_FALSE(times.empty());
    s.insert(s.begin(), r00_source(times));
    return s;
}

TEST(SourceOrder, EverySourceConvertsAsAloneWhateverCameBeforeIt)
{
    const std::vector<Source> all = sources();
    std::map<std::string, Joined> alone;
    for (const Source& s : all) {
        alone[s.name] = convert({&s});
        ASSERT_EQ(alone[s.name].status, 0) << s.name << "\n" << alone[s.name].output;
        ASSERT_FALSE(epochs_of(alone[s.name].records).empty()) << s.name;
    }
    // The R00 file's own settings: byte 3 of the first satellite block of
    // its records 17 (after the 21-byte epoch head) is 3.
    const Joined& r00 = alone[all[0].name];
    EXPECT_EQ(receiver_of(r00.records), (Bytes{0x1C, 0x02, 0x38, 0x01, 30}));
    for (const DatRecord& r : r00.records) {
        if (r.type != 17) continue;
        ASSERT_GT(r.bytes.size(), 24u);
        EXPECT_EQ(r.bytes[24], 3);
    }

    for (const Source& a : all) {
        for (const Source& b : all) {
            if (&a == &b) continue;
            SCOPED_TRACE(a.name + "+" + b.name);
            const Joined run = convert({&a, &b});
            EXPECT_EQ(run.status, 0) << run.output;
            std::vector<Bytes> expected = epochs_of(alone[a.name].records);
            const std::vector<Bytes> second = epochs_of(alone[b.name].records);
            expected.insert(expected.end(), second.begin(), second.end());
            EXPECT_EQ(epochs_of(run.records), expected);
            // The receiver record names the receiver of the last source that
            // has a receiver header.
            if (&b == &all[0]) {
                EXPECT_EQ(receiver_of(run.records), receiver_of(r00.records));
            }
        }
    }
}

}  // namespace
