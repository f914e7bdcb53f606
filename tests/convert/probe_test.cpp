// Stream detection: the first data packet of a packet stream whose opening is
// damaged, found where it begins near the start and decodes whole.
#include <gtest/gtest.h>

#include "common/t0x_build.h"
#include "convert/convert_probe.h"
#include "t01/huffman.h"

namespace {

using namespace g17test;

TEST(StreamProbe, FindsTheFirstDataPacketThatDecodesWhole)
{
    HuffmanInit();
    const std::vector<Bytes> frames = sample_frames(16, 8);
    const Bytes header = header_packet();
    // Built apart from the other packets so that its size is known: with this packet damaged, the
    // probe must answer data + first.size(), where the next one begins.
    const Bytes first = data_packet(5, concat({frames[0], frames[1]}));
    const Bytes rest = t02_stream(5, {frames.begin() + 2, frames.end()}, 4);
    // The rest is built as a stream of its own, so its opening header.size() bytes are cut off;
    // otherwise a second header packet would stand between the data packets.
    const Bytes stream = concat({header, first, Bytes(rest.begin() + static_cast<long>(header.size()), rest.end())});
    const long long data = static_cast<long long>(header.size());
    // Works on a copy, so each row starts from the undamaged stream; XOR with a nonzero mask is
    // certain to change the byte.
    auto changed = [&](size_t at, uint8_t mask) {
        Bytes b = stream;
        b[at] ^= mask;
        return b;
    };
    Bytes zeroed = stream;
    std::fill(zeroed.begin(), zeroed.begin() + data, 0);
    // Sixteen bytes that pass the head test, bzip2 kind, but hold no stream.
    const Bytes falseHead = {5, 0, 0, 12, 'B', 'Z', 'h', '9', 1, 2, 3, 4, 5, 6, 7, 8};
    // Here at is the offset expected from the first byte given, -1 for none. Bytes put in front
    // shift it by their length: the 16 of falseHead give 16 + data.
    const struct {
        const char* what;
        Bytes bytes;
        long long at;
    } cases[] = {
        {"an undamaged stream", stream, data},
        {"a junk byte before the header", concat({Bytes{0x7E}, stream}), data + 1},
        {"a damaged sync byte in the header", changed(5, 0x10), data},
        {"a zeroed header packet", zeroed, data},
        {"the first data packet damaged", changed(static_cast<size_t>(data) + 30, 0x55),
         data + static_cast<long long>(first.size())},
        {"a false head before the header", concat({falseHead, stream}),
         static_cast<long long>(falseHead.size()) + data},
        {"no data packet within the opening bytes", concat({Bytes(T0X_PROBE_START_BYTES, 0x33), stream}), -1},
        {"the first data packet not whole", Bytes(stream.begin(), stream.begin() + data + 30), -1},
        {"a header packet alone", header, -1},
        {"a Huffman-coded record stream", huffman_code(concat(frames), false), -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // EXPECT lets the remaining rows run after a mismatch.
        EXPECT_EQ(t0x_probe_first_packet(k.bytes.data(), k.bytes.size()), k.at);
    }
}

}  // namespace
