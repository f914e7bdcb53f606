// Test side of the BINEX writer: a reader of forward records (frame checked
// with its own bitwise checksums) and of 0x7F-05 epochs, and a builder of
// plain records 27 from values, so that tests state epochs by their
// quantities and read back what a record carries.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace g17test {

using Bytes = std::vector<uint8_t>;

// ---- frames
struct BinexRecord {
    uint8_t id = 0;
    size_t lengthBytes = 0;   // size of the ubnxi length field
    size_t checksumBytes = 0; // 1, 2 or 4
    Bytes message;            // subrecord ID first
};
// Splits a stream into records; false (with `error`) at the first frame
// whose sync, length or checksum is wrong, or a stream that ends inside one.
bool read_binex(const Bytes& stream, std::vector<BinexRecord>* records, std::string* error);
uint16_t bitwise_crc16(const uint8_t* p, size_t n);
uint32_t bitwise_crc32(const uint8_t* p, size_t n);

// ---- 0x7F-05 epochs
struct BxSignal {
    uint8_t codeByte, flags;
    std::vector<uint8_t> extraFlags;  // the flag bytes after `flags`
    uint16_t cn0;                     // 0.1 dB-Hz: 4 x the byte plus the signed 2-bit remainder
    int64_t rangeMm;                  // absolute (others: first + difference)
    int32_t phaseTerm;                // sign-extended
    bool phaseValid;
    bool hasDoppler;
    int32_t doppler256;               // Doppler x 256
    uint8_t slipCount;
};
struct BxSatellite {
    uint8_t prn, systemByte;
    std::vector<BxSignal> sig;
};
struct BxEpoch {
    uint32_t minutes;
    uint16_t ms;
    uint8_t countByte;
    uint8_t clockJump;     // bits 7-6 of the clock's first byte
    int32_t clockNs;       // 22-bit value sign-extended
    uint8_t offsetHead = 0;
    std::vector<std::pair<int32_t, uint8_t>> offsets;  // ns, system
    std::vector<BxSatellite> sats;
};
// Reads the message of a 0x7F record (subrecord 0x05 first); false when it
// does not parse to its end exactly.
bool read_epoch(const Bytes& message, BxEpoch* epoch);

// ---- plain records 27 from values
struct R27Signal {
    uint8_t band, track;
    uint16_t cn0;        // 0.1 dB-Hz
    double range;        // m (absolute)
    double phase;        // cycles, RINEX sign (the record keeps the opposite)
    bool phaseValid = true;
    bool slip = false;
    bool doppler = false;
    double dopplerHz = 0;
    uint8_t slipCount = 0;
};
struct R27Satellite {
    uint8_t id, sysType, antenna = 0;
    int8_t channel = 0;
    uint8_t flags = 0;   // satellite flag byte (bits 1-4)
    std::vector<R27Signal> sig;
};
struct R27Epoch {
    uint16_t week;
    uint32_t towMs;
    int32_t clock = 0;   // ms x 2^19
    uint8_t flags = 0x01;
    std::vector<R27Satellite> sats;
    R27Epoch(uint16_t w, uint32_t tow) : week(w), towMs(tow) {}
};
// The plain record; ranges are taken at the record's resolution.
Bytes plain_rec27(const R27Epoch& epoch);
// Three compact epochs one second apart from week 2200, 93,600 s: GPS
// satellite 5 with one L1 signal at about 21,000 km.
std::vector<Bytes> gps_epoch_frames();

}  // namespace g17test
