// The record-17 and record-27 readers after a loss: their previous-epoch
// stores restart, and every epoch they hand on after it is the epoch an
// unbroken stream gives; those whose derived Dopplers could differ are
// withheld.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/rec17_gen.h"
#include "common/rec27_gen.h"
#include "common/t01_state.h"
#include "t01/t01_nav_readers.h"
#include "t01/t01_readers.h"

namespace {

using namespace g17test;

constexpr size_t kEpochs = 160, kLostFrom = 50, kLostTo = 70;

std::vector<Bytes> rec17_epochs()
{
    Rec17GenOptions o;
    o.seed = 17;
    o.max_svs = 8;
    o.slip_percent = 30;  // many satellites take their Doppler from the prediction
    Rec17Generator gen(o);
    std::vector<Bytes> out;
    for (size_t i = 0; i < kEpochs; ++i) {
        Rec17Epoch e = gen.next();
        e.time = 100000000u + 1000u * static_cast<uint32_t>(i);
        out.push_back(build_rec17(e));
    }
    return out;
}

std::vector<Bytes> rec27_epochs(bool dopplers)
{
    Rec27GenOptions o;
    o.receiver = true;
    o.maxSats = 10;
    o.extensions = dopplers;
    Rec27Gen gen(2727, o);
    std::vector<Bytes> out;
    uint32_t ms = 0;
    for (size_t i = 0; i < kEpochs; ++i) out.push_back(gen.next(&ms));
    return out;
}

// Reads every epoch but the lost ones, restarting the stores at the loss;
// compares each epoch handed on with the unbroken stream's. Returns the
// epochs withheld.
template <class Read, class Image>
size_t read_across_a_loss(const std::vector<Bytes>& epochs, Read read, Image image)
{
    T01State unbroken, damaged;
    size_t withheld = 0, lastWithheld = 0;
    for (size_t i = 0; i < epochs.size(); ++i) {
        const int whole = read(unbroken, epochs[i]);
        EXPECT_GT(whole, 0) << "epoch " << i;
        if (i >= kLostFrom && i < kLostTo) continue;
        if (i == kLostTo) t01_restart_epoch_stores(&damaged.s->rec17Work, &damaged.s->rec27Work);
        const int got = read(damaged, epochs[i]);
        if (got == T01_READ_WITHHELD) {
            EXPECT_GE(i, kLostTo) << "withheld before the loss";
            ++withheld;
            lastWithheld = i;
            continue;
        }
        EXPECT_EQ(got, whole) << "epoch " << i;
        EXPECT_TRUE(image(damaged) == image(unbroken)) << "epoch " << i << " differs from the unbroken stream's";
    }
    EXPECT_LT(lastWithheld, epochs.size() - 20) << "the readers never settled";
    return withheld;
}

TEST(Settle, Record17EpochsAfterALossAreThoseOfTheUnbrokenStream)
{
    const size_t withheld = read_across_a_loss(
        rec17_epochs(),
        [](T01State& t, const Bytes& frame) {
            t01_record_buf_t r;
            return readRec17Buffer(to_record(&r, frame), t.s, &t.s->rec17Work);
        },
        [](T01State& t) {
            const auto* rec = t.rec<dat_rec17_t>(17);
            const auto* p = reinterpret_cast<const uint8_t*>(rec);
            return Bytes(p, p + offsetof(dat_rec17_t, sv) + rec->nsv * sizeof(dat_rec17_sv_t));
        });
    EXPECT_GE(withheld, 1u);
}

TEST(Settle, Record27EpochsAfterALossAreThoseOfTheUnbrokenStream)
{
    struct Row {
        const char* what;
        bool dopplers;  // blocks carry their Dopplers
        uint8_t mode;   // dopplerControl
        bool derived;   // every block's Doppler is derived: the first epoch after the loss is withheld
    };
    const Row rows[] = {
        {"carried Dopplers kept", true, 3, false},
        {"missing Dopplers derived", false, 3, true},
        {"every Doppler derived", true, 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const size_t withheld = read_across_a_loss(
            rec27_epochs(row.dopplers),
            [&](T01State& t, const Bytes& frame) {
                t01_record_buf_t r;
                return readRec27Buffer(to_record(&r, frame), t.s, &t.s->rec27Work, row.mode, 1, 1);
            },
            [](T01State& t) {
                const uint8_t* p = t.bytes(27);
                return Bytes(p, p + sizeof(dat_rec27_t));
            });
        if (row.derived) {
            EXPECT_GE(withheld, 1u);
        }
    }
}

}  // namespace
