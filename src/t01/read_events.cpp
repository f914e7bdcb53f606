// Reader of T01 record 19 (event and time records) with the two-channel event
// predictor of its compact event forms.
//
// Sub-types 9 to 12 are one event record in full (9, 10) and delta (11, 12)
// form, leaving as DAT sub-type 7; 10 and 12 belong to event channel 1, 9 and
// 11 to channel 2. A delta record carries only a signed byte: its time is the
// channel's predicted time plus that byte. After each record of these forms
// the channel predicts 2 · this time − the time of its previous record.
#include <cstring>

#include "t01/read_common.h"
#include "t01/record_fields.h"

using namespace g17;

namespace {

constexpr FieldMap kFullEvent[] = {dat_field(1, 4, F_U2), dat_field(3, 6, F_FLT_DBL)};

constexpr size_t kEventBytes = 11;  // DAT 0, U2 at 1, R8 time at 3

double event_time(const uint8_t* ev)
{
    g17::ByteReader r(ev + 3, 8);
    return r.ledouble();
}

void set_event_time(uint8_t* ev, double t)
{
    g17::ByteWriter w(ev + 3, 8);
    w.ledouble(t);
}

void update_channel(t01_rec19_channel_t* ch, const uint8_t* ev)
{
    ch->predicted = 2.0 * event_time(ev) - event_time(ch->last);
    std::memcpy(ch->last, ev, kEventBytes);
}

// Copies the text from record offset `from` to the end of the payload into
// dat[at..], as much as fits before the last byte (kept for a NUL); its length.
size_t copy_text(const Record& rec, size_t from, uint8_t* dat, size_t size, size_t at)
{
    size_t n = rec.payload_end() > from ? rec.payload_end() - from : 0;
    if (at + 1 >= size) return 0;
    if (n > size - at - 1) n = size - at - 1;
    std::memcpy(dat + at, rec.data + from, n);
    return n;
}

}  // namespace

int readRec19Buffer(const t01_record_buf_t* record, t01_expand_t* state, t01_rec19_work_t* rec19Work)
{
    auto* dat = dat_slot<dat_rec19_t>(state, dat_slot_of(19));
    if (!dat) return 0;
    Record rec;
    if (!open_record(record, RecordLength::Head, &rec)) return T01_READ_REFUSED;
    if (!rec19Work) rec19Work = &state->rec19Work;
    uint8_t s = rec.data[3];
    uint8_t tmp[sizeof dat->body] = {};
    uint8_t third = s;
    size_t len = 0;
    bool ok = true;
    t01_rec19_channel_t* channel = nullptr;
    switch (s) {
    case 1:
        ok = walk_whole(rec, tmp, sizeof tmp, kRec19Sub1);
        len = 14;
        break;
    case 2: case 4: case 5: case 6:
        ok = walk_whole(rec, tmp, sizeof tmp, kRec19Sub2);
        len = 14;
        break;
    case 3:
        // U2 and the text to the end of the payload.
        ok = walk_whole(rec, tmp, sizeof tmp, kRec19Sub3);
        len = 4 + 2 + (ok ? copy_text(rec, 6, tmp, sizeof tmp, 2) : 0);
        break;
    case 7:
        ok = walk_whole(rec, tmp, sizeof tmp, kRec19Sub7);
        len = 15;
        break;
    case 8:
        // Byte, U2, the text to the end of the payload and its NUL.
        ok = walk_whole(rec, tmp, sizeof tmp, kRec19Sub8);
        len = 4 + 3 + (ok ? copy_text(rec, 7, tmp, sizeof tmp, 3) : 0) + 1;
        break;
    case 9: case 10:
        tmp[0] = s == 10 ? 1 : 2;
        ok = walk_whole(rec, tmp, sizeof tmp, kFullEvent);
        channel = &rec19Work->channel[tmp[0] - 1];
        third = 7;
        len = 15;
        break;
    case 11: case 12: {
        tmp[0] = s == 12 ? 1 : 2;
        channel = &rec19Work->channel[tmp[0] - 1];
        const t01_view v = rec.view();
        FieldCursor c{v, 4};
        int8_t delta = c.s1();
        ok = c.ok();
        set_event_time(tmp, channel->predicted + delta);
        third = 7;
        len = 15;
        break;
    }
    default:
        // Sub-type 0 and 13 on carry no DAT record.
        return 0;
    }
    if (!ok) return T01_READ_REFUSED;
    if (channel) update_channel(channel, tmp);
    std::memcpy(dat->body, tmp, sizeof tmp);
    set_dat_header(state, 19, static_cast<unsigned>(len), third);
    return static_cast<int>(len);
}
