// T01 record streams with one damaged byte, over many offsets: the download
// reader and the conversion interface write only what the undamaged stream
// gives, note the loss where the damaged stretch begins, and take each record
// family up again at its next key record.
//
// The 16-bit byte sum misses a damaged record now and then (a Huffman error
// burst whose bytes add up as the right ones did): such a record is taken,
// the one that holds the damaged byte, and the records rebuilt from it are
// refused. The sweeps allow that for a few offsets in a hundred.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/compact_build.h"
#include "common/t01_state.h"
#include "common/t0x_build.h"
#include "common/t0x_samples.h"
#include "convert/convert_fixture.h"
#include "t01/huffman.h"
#include "t01/t01_process.h"
#include "t01/t0x_reader.h"

namespace {

using namespace g17test;

constexpr int kRounds = 21;
constexpr int kKeyRounds = 7;   // records 11, 17, 27 and 29 take their key form every seventh round
constexpr size_t kStride = 37;  // damaged offsets: one in so many bytes

// Plain opening records, then rounds of compact records of every type (with
// `only27`, of record 27 alone).
Bytes record_stream(bool only27)
{
    std::vector<Bytes> frames{t00_opening_record(), rec30_identity()};
    for (Bytes& f : every_compact_type(kRounds, true))
        if (!only27 || (f[2] >= 36 && f[2] <= 39)) frames.push_back(std::move(f));
    return huffman_code(concat(frames), true);
}

// A flipped bit pattern that changes with the offset.
Bytes damaged_at(Bytes stream, size_t at)
{
    static const uint8_t kFlips[] = {0xFF, 0x01, 0x80, 0x5A, 0x10};
    stream[at] ^= kFlips[at % sizeof kFlips];
    return stream;
}

// A DAT record the download reader filled, with the record it came from and
// that record's input bytes.
struct Written {
    int type;
    Bytes bytes;  // DAT header and record
    Bytes record;
    long long from, to;
};

struct Read {
    std::vector<Written> records;
    long long lossAt = -1;  // where the first loss began
    bool cut = false;       // the input ended inside a record
};

Read read_stream(const Bytes& t01)
{
    T01State st;
    Read out;
    size_t pos = 0;
    for (;;) {
        size_t used = 0;
        uint8_t status = 0;
        const int r = getRecordFromBytes(st.s, t01.data() + pos, t01.size() - pos, &used, &status, 1);
        pos += used;
        if (r > 0) {
            int16_t type = -1;
            uint8_t refused = 0;
            const int n = processT01Record(st.s, static_cast<uint8_t>(r), &type, &refused);
            if (n > 4 && !refused) {
                Bytes b = st.header_bytes();
                b.insert(b.end(), st.bytes(type), st.bytes(type) + (n - 4));
                const t01_record_buf_t& raw = st.s->rawRecord;
                out.records.push_back(
                    {type, b, Bytes(raw.buf, raw.buf + raw.count), st.s->framer.recordAt, st.s->framer.taken - 1});
            }
        }
        if (r == 0 && pos == t01.size()) break;
    }
    getT0xSkippedDeltas(st.s, &out.lossAt);
    out.cut = st.s->framer.windowLen != 0;
    return out;
}

// Marks in `matched` the items of `all` that the items of `some` match in
// order; an item of `some` that `spared` accepts may match none. False when
// another matches none.
template <class T, class Same, class Spared>
bool match_in_order(const std::vector<T>& all, const std::vector<T>& some, Same same, Spared spared,
                    std::vector<bool>* matched)
{
    matched->assign(all.size(), false);
    size_t j = 0;
    for (const T& x : some) {
        size_t k = j;
        while (k < all.size() && !same(all[k], x)) ++k;
        if (k < all.size()) {
            (*matched)[k] = true;
            j = k + 1;
        } else if (!spared(x)) {
            return false;
        }
    }
    return true;
}

// The earliest input byte a loss from damage at `at` may be noted at: the
// last byte of the record before the first one that reaches `at`.
long long earliest_loss(const std::vector<Written>& clean, size_t at)
{
    long long before = 0;
    for (const Written& w : clean) {
        if (w.to >= static_cast<long long>(at)) break;
        before = w.to;
    }
    return before;
}

// The RINEX epochs of an observation text, each its epoch line and
// observation lines.
std::vector<std::string> rinex_epochs(const std::string& text)
{
    std::vector<std::string> epochs;
    const size_t body = text.find("END OF HEADER");
    size_t at = body == std::string::npos ? text.size() : text.find('\n', body);
    while (at < text.size()) {
        const size_t line = at + 1;
        at = text.find('\n', line);
        if (at == std::string::npos) at = text.size();
        if (text.compare(line, 1, ">") == 0) epochs.emplace_back();
        if (!epochs.empty()) epochs.back() += text.substr(line, at - line + 1);
    }
    return epochs;
}

class DamagedRecordStream : public ::testing::Test {
protected:
    static void SetUpTestSuite() { HuffmanInit(); }
    static void TearDownTestSuite() { HuffmanClose(); }
};

TEST_F(DamagedRecordStream, ReaderWritesOnlyRecordedRecordsAndNotesWhereTheDamageBegins)
{
    const Bytes stream = record_stream(false);
    const Read clean = read_stream(stream);
    ASSERT_EQ(clean.lossAt, -1);
    ASSERT_GT(clean.records.size(), static_cast<size_t>(kRounds) * 6);
    const long long round = static_cast<long long>(stream.size()) / kRounds;
    auto same = [](const Written& a, const Written& b) { return a.type == b.type && a.bytes == b.bytes; };
    size_t offsets = 0, lost = 0, missed = 0;
    for (size_t at = 0; at < stream.size(); at += kStride, ++offsets) {
        SCOPED_TRACE("damage at byte " + std::to_string(at));
        const Read got = read_stream(damaged_at(stream, at));
        auto holds_damage = [&](const Written& w) {
            return w.from <= static_cast<long long>(at) && static_cast<long long>(at) <= w.to;
        };
        // A damaged record taken whole: its sum missed the damage.
        bool sumMissed = false;
        for (const Written& w : got.records) {
            if (!holds_damage(w)) continue;
            bool recorded = false;
            for (const Written& c : clean.records) recorded = recorded || (c.from == w.from && c.record == w.record);
            sumMissed = sumMissed || !recorded;
        }
        std::vector<bool> matched;
        if (!match_in_order(clean.records, got.records, same, holds_damage, &matched)) {
            ADD_FAILURE() << "a record the undamaged stream does not give";
            continue;
        }
        missed += sumMissed ? 1 : 0;
        if (got.records.size() == clean.records.size() && !sumMissed) continue;  // nothing lost
        ++lost;
        // Noted where the damage begins (behind a record the sum missed, at
        // the first one rebuilt from it), or told as a cut at the end.
        if (got.lossAt < 0) {
            EXPECT_TRUE(got.cut);
            continue;
        }
        if (!sumMissed) {
            EXPECT_LE(got.lossAt, static_cast<long long>(at));
        }
        EXPECT_GE(got.lossAt, earliest_loss(clean.records, at));
        // Two key intervals behind the damage every family with key records
        // is in step again, its Dopplers settled.
        for (size_t j = 0; j < clean.records.size(); ++j) {
            const Written& w = clean.records[j];
            const bool keyed = w.type == 11 || w.type == 17 || w.type == 27 || w.type == 29;
            if (keyed && w.from > static_cast<long long>(at) + 2 * kKeyRounds * round) {
                EXPECT_TRUE(matched[j]) << "record " << w.type << " from byte " << w.from << " lost";
            }
        }
    }
    EXPECT_GT(lost, offsets / 2);
    EXPECT_LE(missed, offsets / 50 + 1);
}

// The conversion rebuilds the records its output needs: a stream of records
// 27, each of them rebuilt for the RINEX epochs.
TEST_F(DamagedRecordStream, ConversionWritesOnlyRecordedEpochsAndRaisesTheDamage)
{
    const Bytes stream = record_stream(true);
    auto convert = [](const Bytes& t01, std::vector<int32_t>* statuses, t01_key_wait_t* wait, bool* cut) {
        Converter c(T0X_OUT_RINEX_OBS_ALT, kRoomyPending, 1);
        c->headerTime = 1000000000;
        c.feed(t01, 4096, T0X_IN_LEGACY);
        c.close();
        *statuses = c.statuses;
        *wait = c->keyWait;
        *cut = c->inputCut != T0X_CUT_NONE;
        return rinex_epochs(text_of(c.output()));
    };
    std::vector<int32_t> statuses;
    t01_key_wait_t wait{};
    bool cut = false;
    const std::vector<std::string> clean = convert(stream, &statuses, &wait, &cut);
    ASSERT_TRUE(statuses.empty());
    ASSERT_EQ(wait.lossSeen, 0);
    // One epoch to each record 27.
    std::vector<Written> rec27 = read_stream(stream).records;
    ASSERT_EQ(clean.size(), rec27.size());
    const long long round = static_cast<long long>(stream.size()) / kRounds;
    auto same = [](const std::string& a, const std::string& b) { return a == b; };
    size_t offsets = 0, lost = 0, missed = 0;
    for (size_t at = 0; at < stream.size(); at += kStride, ++offsets) {
        SCOPED_TRACE("damage at byte " + std::to_string(at));
        const std::vector<std::string> got = convert(damaged_at(stream, at), &statuses, &wait, &cut);
        size_t unmatched = 0;
        auto spare_one = [&](const std::string&) { return ++unmatched == 1; };
        std::vector<bool> matched;
        if (!match_in_order(clean, got, same, spare_one, &matched)) {
            ADD_FAILURE() << "epochs the undamaged stream does not give";
            continue;
        }
        missed += unmatched;
        if (got.size() == clean.size() && !unmatched) continue;
        ++lost;
        // Status 18 (bytes skipped) or 2 (a record that does not rebuild)
        // tells the caller where the damage begins; or the input ends in it.
        if (!wait.lossSeen) {
            EXPECT_TRUE(cut);
            continue;
        }
        ASSERT_FALSE(statuses.empty());
        EXPECT_TRUE(statuses[0] == T01_RESYNCED || statuses[0] == T01_CHECKSUM_ERROR) << statuses[0];
        EXPECT_LE(wait.lossAt, static_cast<long long>(at));
        EXPECT_GE(wait.lossAt, earliest_loss(rec27, at));
        for (size_t k = 0; k < clean.size(); ++k) {
            if (rec27[k].from > static_cast<long long>(at) + 2 * kKeyRounds * round) {
                EXPECT_TRUE(matched[k]) << "epoch " << k << " lost";
            }
        }
    }
    EXPECT_GT(lost, offsets / 2);
    EXPECT_LE(missed, offsets / 50 + 1);
}

}  // namespace
