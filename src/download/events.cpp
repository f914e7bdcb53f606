/*
 * Queues receiver events between measurement epochs and turns them into DAT records 19 once two
 * epochs are known. store_event_marker fills the queue, store_event_epoch_time slides a two-epoch
 * window along, and process_event_marker then writes the queue, holding back timed events that
 * fall after the newer epoch. Held records wait in memory until process_out_of_seq_events or
 * flush_event_markers writes them. The state lives in the single object Q, so init_event_marker
 * has to run before another download starts.
 */
#include "download/events.h"

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "download/unpk.h"
#include "t01/bytes.h"
#include "t01/dat_access.h"

namespace {

enum EventKind : int16_t { EV_MARK = 0, EV_ADJUST = 1, EV_MARK2 = 2, EV_TEXT = 3, EV_MARK4 = 4 };

// Longest text whose record (head, number and NUL: 7 bytes, plus the text)
// still fits the one-byte DAT length.
constexpr size_t kMaxEventText = 255 - 7;

struct EventNode {
    int16_t kind;
    uint16_t number;
    uint32_t time;         // milliseconds of the week
    int16_t ticks;         // periods of the 16.368 MHz clock
    int16_t adjust;        // time adjustment value (kind 1)
    int16_t adjust_status; // 1 after an adjustment of this period, -1 before it, 0 none
    std::string text;
};

// A finished record waiting for its turn. The timed kinds take 14 bytes (4 of head, 8 of time, 2
// of number or adjustment), so they fit.
struct HeldRecord {
    uint8_t bytes[16];
    size_t size;
};

struct QueueState {
    std::list<EventNode> queue;
    std::list<HeldRecord> held;
    int epoch_status = 0;  // 0 no epoch, 1 one epoch, 2 two epochs
    double tt0 = 0, off0 = 0, tt1 = 0, off1 = 0;
    int16_t adjust_value = 0;
    uint32_t adjust_time = 0;
    int16_t adjust_status = 0;
};

QueueState Q;

int add_event_node(int16_t kind, uint16_t number, uint32_t time, int16_t ticks, const char* text, size_t text_len)
{
    // The event inherits the period's status: 1 if an adjustment has already arrived, else 0. A
    // later adjustment turns it into -1.
    EventNode n{kind, number, time, ticks, 0, Q.adjust_status, {}};
    if (text && text_len >= 1 && text_len <= 255) n.text.assign(text, strnlen(text, text_len));
    Q.queue.push_back(std::move(n));
    return 0;
}

void add_time_adjust(uint32_t time, int16_t value)
{
    // Whatever is queued already came before this adjustment, so arrival order alone decides which
    // events get shifted by it.
    for (EventNode& n : Q.queue) n.adjust_status = -1;
    EventNode n{EV_ADJUST, 0, time, 0, value, 1, {}};
    Q.queue.push_back(std::move(n));
    Q.adjust_value = value;
    Q.adjust_time = time;
    Q.adjust_status = 1;
}

// Builds the DAT record 19 of one event. Returns its length; *time_out is the
// record's time (not used for text records).
size_t build_event_record(const EventNode& n, uint8_t* out, size_t cap, double offset_older, double offset_newer,
                          bool interpolate, double* time_out)
{
    g17::ByteWriter w(out, cap);
    g17::dat_put_header(w, 19, 0, static_cast<uint8_t>(n.kind));
    double t = n.time;
    switch (n.kind) {
    case EV_MARK:
        if (interpolate)
            t = correct_event_marker(Q.tt0, Q.tt1, offset_older, offset_newer, n.time, n.ticks, Q.adjust_value,
                                     n.adjust_status);
        else
            t = n.time - n.ticks * 1000.0 / 16368000.0 - offset_newer;
        w.le16(n.number);
        w.ledouble(t);
        break;
    case EV_ADJUST:
        w.ledouble(t);
        w.le16(static_cast<uint16_t>(n.adjust));
        break;
    case EV_TEXT: {
        size_t len = n.text.size() < kMaxEventText ? n.text.size() : kMaxEventText;
        w.le16(n.number);
        w.bytes(n.text.data(), len);
        w.u8(0);
        break;
    }
    // Kinds 2 and 4 keep their raw time; no clock offset is taken off.
    default:
        w.le16(n.number);
        w.ledouble(t);
        break;
    }
    // The head was written with length 0, since the size is known only once the fields are in.
    out[1] = static_cast<uint8_t>(w.pos);
    *time_out = t;
    return w.pos;
}

}  // namespace

void init_event_marker()
{
    Q = QueueState{};
}

int store_event_marker(const uint8_t* rec)
{
    if (!rec) return 1;
    g17::ByteReader r(rec, 256);
    uint8_t length = rec[1];
    int16_t kind = rec[2];
    r.seek(4);
    switch (kind) {
    case EV_MARK: {
        uint16_t number = r.le16();
        uint32_t time = r.le32();
        int16_t ticks = static_cast<int16_t>(r.le16());
        return add_event_node(kind, number, time, ticks, nullptr, 0);
    }
    case EV_ADJUST: {
        uint32_t time = r.le32();
        add_time_adjust(time, static_cast<int16_t>(r.le16()));
        return 0;
    }
    case EV_MARK2:
    case EV_MARK4: {
        uint16_t number = r.le16();
        return add_event_node(kind, number, r.le32(), 0, nullptr, 0);
    }
    case EV_TEXT: {
        uint16_t number = r.le16();
        // The text starts at byte 6, so a record of length 20 holds 14 bytes of it. The test keeps
        // a length below 6 from wrapping round to a huge size.
        size_t text_len = length > 6 ? length - 6u : 0u;
        return add_event_node(kind, number, 0, 0, reinterpret_cast<const char*>(rec + 6), text_len);
    }
    default:
        return 0;  // kinds 5 to 255 carry no event
    }
}

void store_event_epoch_time(double time_ms, double offset_ms)
{
    // The first epoch fills both slots, so the window is valid but has no slope until a second one
    // arrives.
    if (Q.epoch_status == 0) {
        Q.tt0 = Q.tt1 = time_ms;
        Q.off0 = Q.off1 = offset_ms;
        Q.epoch_status = 1;
        return;
    }
    Q.tt0 = Q.tt1;
    Q.off0 = Q.off1;
    Q.tt1 = time_ms;
    Q.off1 = offset_ms;
    Q.epoch_status = 2;
}

// Example: epochs at 1000 and 2000 ms with offsets 0.2 and 0.4 give an event at 1500 ms the offset
// 0.3, hence 1499.7. Ticks come off first, 16368 of them making 1 ms. An adjustment moves the
// newer epoch back to the old time scale, and the event too if it came after the adjustment
// (status 1). Offsets 0.4 and -0.5 count as a jump: the newer becomes 0.5 and the drift 0.1.
double correct_event_marker(double tt0, double tt1, double off0, double off1, double event_time, int16_t ticks,
                            int16_t adjust, int16_t adjust_status)
{
    double t = event_time;
    if (adjust_status != 0) tt1 -= adjust;
    if (adjust_status == 1) t -= adjust;
    // A whole-millisecond clock jump between the epochs is not part of the drift.
    if (off1 - off0 > 0.5)
        off1 -= 1.0;
    else if (off1 - off0 < -0.5)
        off1 += 1.0;
    double u = t - ticks * 1000.0 / 16368000.0;
    // Two epochs of one time give no slope: the newer offset stands alone.
    if (tt1 == tt0) return u - off1;
    return u - (off0 + (off1 - off0) * (u - tt0) / (tt1 - tt0));
}

namespace {

// The queued events written (or held back), apart from the calls that find
// nothing queued so they stay cheap.
[[gnu::noinline]] void write_queued_events(FILE* dat)
{
    for (const EventNode& n : Q.queue) {
        uint8_t rec[256];
        double t;
        size_t len = build_event_record(n, rec, sizeof rec, Q.off0, Q.off1, true, &t);
        // Text has no time to compare, so it is written at once.
        if (n.kind != EV_TEXT && t > Q.tt1 && len <= sizeof(HeldRecord::bytes)) {
            HeldRecord h{};
            std::memcpy(h.bytes, rec, len);
            h.size = len;
            Q.held.push_back(h);
        } else {
            unpk_fwrite(rec, 1, len, dat);
        }
    }
    Q.queue.clear();
}

[[gnu::noinline]] void write_held_events(FILE* dat)
{
    for (const HeldRecord& h : Q.held) unpk_fwrite(h.bytes, 1, h.size, dat);
    Q.held.clear();
}

}  // namespace

int process_event_marker(FILE* dat)
{
    if (Q.epoch_status < 2) return 0;
    if (!Q.queue.empty()) write_queued_events(dat);
    // Cleared even when nothing was queued, because an adjustment concerns only the epoch interval
    // it arrived in.
    Q.adjust_status = 0;
    return 0;
}

void process_out_of_seq_events(FILE* dat)
{
    if (!Q.held.empty()) write_held_events(dat);
}

void flush_event_markers(FILE* dat)
{
    // Held records come from an earlier pass that emptied the queue, so they are older than
    // anything queued now.
    process_out_of_seq_events(dat);
    for (const EventNode& n : Q.queue) {
        uint8_t rec[256];
        double t;
        // With one epoch its offset is used as it stands; with none, only the ticks are taken off.
        size_t len = build_event_record(n, rec, sizeof rec, Q.off0, Q.epoch_status ? Q.off1 : 0.0,
                                        Q.epoch_status == 2, &t);
        unpk_fwrite(rec, 1, len, dat);
    }
    Q.queue.clear();
    Q.adjust_status = 0;
}

int event_queue_length() { return static_cast<int>(Q.queue.size()); }
int event_held_back_length() { return static_cast<int>(Q.held.size()); }
