// RINEX observation writer fixture: subtype-9 epochs built by hand and
// written through the writer's state, as the record dispatch drives it (the
// header start put in front of the first epoch's text).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/t0x_build.h"
#include "convert/convert_fixture.h"
#include "convert/convert_buffer.h"
#include "rec35/rec35_convert.h"

namespace g17test {

constexpr uint32_t kPhaseValid = 1u << 4;
constexpr uint32_t kCycleSlip = 1u << 9;

struct TestSignal {
    uint32_t band, track;
    double range, phase;  // metres, receiver cycles (written negated)
    uint32_t snr = 450;   // 0.1 dB-Hz
    uint32_t flags = REC35_MEAS_VALID | kPhaseValid;
    uint32_t slipCount = 0;
};
struct TestSat {
    uint32_t type, id;  // record satellite type and number
    std::vector<TestSignal> signals;
    uint32_t antenna = 0;
};
struct TestEpoch {
    uint32_t towMs;
    std::vector<TestSat> sats;
    double clockMs = 0.0;
    uint32_t week = 2200;
};

// Fills a subtype-9 record (sized and refilled in place) from an epoch.
void fill_sub9(rec35_sub9** rec, const TestEpoch& e);
// The epochs as record-35 subtype-9 records in a kind-5 packet stream, seven
// frames a packet; empty when a record cannot be written.
Bytes sub9_stream(const std::vector<TestEpoch>& epochs);

class ObsWriter {
public:
    ObsWriter(uint16_t version, uint8_t mode, uint32_t intervalMs = 0);
    ~ObsWriter();
    ObsWriter(const ObsWriter&) = delete;
    ObsWriter& operator=(const ObsWriter&) = delete;

    // The text of one epoch (with the header start in front while the
    // header is pending).
    std::string write(const TestEpoch& e);
    // A whole file of epochs.
    std::string file(const std::vector<TestEpoch>& epochs);

    RinexObsState* st;
    rec35_sub9* rec = nullptr;
    std::vector<uint8_t> buf;
};

// The text of epochs in both modes of a version: Compact RINEX decoded back
// must equal the plain text. Returns the plain text.
std::string expect_compact_round_trip(uint16_t version, const std::vector<TestEpoch>& epochs,
                                      uint32_t intervalMs = 0);
// Compact text decoded with the writer's typographic choices; empty with a
// test failure when it does not decode.
std::string decode_compact(const std::string& crx);

// Plain records 27 of the record-27 generator's receiver view (GPS,
// GLONASS, Galileo, BeiDou, QZSS; slips, tracking changes, rising and
// setting satellites).
std::vector<Bytes> receiver_plain(int epochs, uint64_t seed, int maxSats = 24, uint32_t stepMs = 1000);

std::vector<std::string> lines_of(const std::string& text);

}  // namespace g17test
