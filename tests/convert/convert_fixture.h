// Conversion fixture: a handle as a caller holds it (zeroed, initialised,
// with a pending buffer of exactly its capacity, so that a write past it is an
// address-sanitizer report), fed in chunks, with every callback output and
// every raised status kept.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/t0x_build.h"
#include "convert/convert_buffer.h"

namespace g17test {

// Room for the largest packet and two chunks of up to 64 KiB.
constexpr uint32_t kRoomyPending = T0X_PACKET_MAX + 2 * 65536;

class Converter {
public:
    explicit Converter(uint8_t outputType, uint32_t pendingCapacity = kRoomyPending, uint8_t mode = 0);
    ~Converter();
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ConvertBuffer* operator->() { return cb; }

    // Feeds `stream` in chunks of the sizes given (cycled; every chunk at most
    // 65,535 bytes). After each call a raised status is noted and, with
    // `clear`, set back to 0 as a caller that goes on does.
    void feed(const Bytes& stream, const std::vector<size_t>& chunks, uint8_t kind = T0X_IN_PACKETS5,
              bool clear = true);
    void feed(const Bytes& stream, size_t chunk, uint8_t kind = T0X_IN_PACKETS5, bool clear = true)
    {
        feed(stream, std::vector<size_t>{chunk}, kind, clear);
    }
    void close(bool clear = true);
    // Converts one framed record as the stream driver would (in cb->record).
    void convert_frame(const Bytes& frame, ConvertOut* out);

    // All callback bytes in order.
    Bytes output() const;

    ConvertBuffer* cb;
    uint8_t outputType;
    std::vector<uint8_t> pending;
    std::vector<Bytes> pieces;      // one per callback call
    std::vector<int32_t> statuses;  // raised statuses in order
    int32_t stopWith = 0;           // non-zero: the callback sets this status once
};

// Output bytes as text.
std::string text_of(const Bytes& bytes);

// The records of a packet stream as the stream reader delivers them (whole
// frames as they stand; stored records rebuilt with zero sums).
std::vector<Bytes> stream_records(const Bytes& t02);
// What a conversion of frames through kind-5 packets and back gives: each
// frame as the reader rebuilds a stored record.
std::vector<Bytes> rebuilt_frames(const std::vector<Bytes>& frames);
// Sample frames of plain types: random bytes are no compact record the
// expanders take, and type 18 rebuilds every compact record it copies.
std::vector<Bytes> sample_frames_no27(int count, uint32_t seed);

}  // namespace g17test
