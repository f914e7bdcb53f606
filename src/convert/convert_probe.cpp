// Stream detection: the first data packet of a packet stream whose opening
// is damaged.
#include "convert/convert_probe.h"

#include <algorithm>
#include <vector>

#include "convert/convert_buffer.h"
#include "t01/t0x_reader.h"

long long t0x_probe_first_packet(const uint8_t* head, size_t n)
{
    std::vector<uint8_t> packet, block;  // sized at the first head that passes the test
    const size_t starts = std::min(n, T0X_PROBE_START_BYTES);
    for (size_t at = 0; at < starts && n - at >= T0X_HEAD_TEST_BYTES; ++at) {
        const uint8_t* p = head + at;
        if (p[0] == PACKET_HEADER || !t0x_packet_plausible(p)) continue;
        const t0x_packet_head_t h = t0x_packet_head(p);
        if (h.total > n - at) continue;
        packet.assign(p, p + h.total);  // a scrambled body is unscrambled in place
        if (block.empty()) block.resize(T0X_BLOCK_LEVEL1);
        uint32_t length = 0;
        if (t0x_packet_decode(h.kind, packet.data(), h.total, block.data(), T0X_BLOCK_LEVEL1, &length))
            return static_cast<long long>(at);
    }
    return -1;
}
