// Conversion fixture.
#include "convert/convert_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "t01/huffman.h"
#include "t01/t01_expand.h"
#include "t01/t0x_reader.h"

namespace g17test {

namespace {

// Gets the Converter itself as `user`, as feed() and close() pass `this`. The bytes are copied
// into a new piece, so the block need not outlive the call.
int collect(void* user, const uint8_t* bytes, int32_t count, int32_t* status)
{
    auto* c = static_cast<Converter*>(user);
    c->pieces.emplace_back(bytes, bytes + count);
    if (c->stopWith) {
        *status = c->stopWith;
        // Cleared once used, so a single callback reports the status and later ones go through.
        c->stopWith = 0;
    }
    return 0;
}

}  // namespace

// The handle borrows the storage of the `pending` vector, which must therefore not be resized
// while the handle lives; capacity 0 gives a null pointer.
Converter::Converter(uint8_t type, uint32_t pendingCapacity, uint8_t mode)
    : cb(static_cast<ConvertBuffer*>(std::calloc(1, sizeof(ConvertBuffer)))), outputType(type),
      pending(pendingCapacity)
{
    EXPECT_EQ(initConvertBuffer(cb), 0);
    cb->pending = pending.empty() ? nullptr : pending.data();
    cb->pendingCapacity = pendingCapacity;
    cb->rinex.expand.mode = mode;
    cb->rinex.versionCode = 302;
    rinex_config_obs_fields(&cb->rinex);
}

Converter::~Converter()
{
    // Frees what the handle holds before the handle itself; the `pending` vector is still alive
    // here, as members go after this body.
    freeConvertBuffer(cb);
    std::free(cb);
}

// Sizes {4, 1} cut a 10-byte stream into 4, 1, 4 and 1. `chunks` needs a non-zero size for the
// loop to advance; an empty stream makes no call.
void Converter::feed(const Bytes& stream, const std::vector<size_t>& chunks, uint8_t kind, bool clear)
{
    size_t pos = 0;
    for (size_t i = 0; pos < stream.size(); ++i) {
        // The count is passed as 16 bits: 65,536 would arrive as 0.
        const size_t n = std::min({chunks[i % chunks.size()], stream.size() - pos, size_t{65535}});
        decompressT0x(cb, stream.data() + pos, static_cast<uint16_t>(n), this, collect, kind, outputType);
        pos += n;
        if (cb->status) {
            statuses.push_back(cb->status);
            if (clear) cb->status = 0;
        }
    }
}

void Converter::close(bool clear)
{
    // A status left standing by feed() without `clear` is already noted, so only a changed one is
    // added.
    const int32_t before = cb->status;
    closeT0xConvert(cb, nullptr, 0, this, 0, nullptr, nullptr, nullptr, outputType, collect);
    if (cb->status && cb->status != before) statuses.push_back(cb->status);
    if (clear) cb->status = 0;
}

void Converter::convert_frame(const Bytes& frame, ConvertOut* out)
{
    // Clears what a longer frame before this one left behind the new bytes.
    std::memset(cb->record.buf, 0, sizeof cb->record.buf);
    std::memcpy(cb->record.buf, frame.data(), frame.size());
    cb->record.count = static_cast<uint16_t>(frame.size());
    cb->recordExtent = static_cast<uint16_t>(frame.size());
    processT01ConvertRecord(cb, out, outputType);
}

Bytes Converter::output() const { return concat(pieces); }

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<Bytes> stream_records(const Bytes& t02)
{
    auto s = std::unique_ptr<t01_expand_t, void (*)(t01_expand_t*)>(
        static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t))), [](t01_expand_t* p) {
            freeT01ExpandState(p);
            std::free(p);
        });
    initT01ExpandState(s.get());
    std::vector<Bytes> out;
    size_t pos = 0;
    // Ends only when a call with no bytes left returns 0, so records the reader still holds at the
    // end are drained.
    for (;;) {
        size_t used = 0;
        uint8_t status = 0;
        const size_t n = t02.size() - pos;
        const int r = getRecordFromBytes(s.get(), t02.data() + pos, n, &used, &status, 0);
        pos += used;
        EXPECT_NE(r, -1) << "status " << int(status) << " at byte " << pos;
        if (r > 0 && s->lastRecordType == r)
            out.emplace_back(s->rawRecord.buf, s->rawRecord.buf + s->rawRecord.count);
        if (r == 0 && n == 0) break;
    }
    return out;
}

std::vector<Bytes> rebuilt_frames(const std::vector<Bytes>& frames)
{
    std::vector<Bytes> out;
    for (const Bytes& f : frames) out.push_back(rebuilt_frame(f));
    return out;
}

std::vector<Bytes> sample_frames_no27(int count, uint32_t seed)
{
    std::vector<Bytes> frames = sample_frames(count, seed);
    // The result can hold fewer than `count` frames.
    std::erase_if(frames, [](const Bytes& f) { return su_isCompressedT01Record(f[2]) != 0; });
    return frames;
}

}  // namespace g17test
