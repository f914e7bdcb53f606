/*
 * Turns hand-written epochs into subtype-9 records and sends them down one of two paths: packed
 * into a packet stream for a whole converter, or passed straight to the measurement writer for
 * text. Both paths fill their record through the same function, which reuses one allocation from
 * epoch to epoch. The writer keeps its state between calls, so epochs must be given in file order.
 * The remaining helpers decode compact text, compare it with plain text, generate record-27 input
 * and split text into lines.
 */
#include "convert/rinex_obs_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "common/crx_decode.h"
#include "common/rec27_gen.h"
#include "common/rec35_writer.h"
#include "common/t0x_build.h"

namespace g17test {

void fill_sub9(rec35_sub9** rec, const TestEpoch& e)
{
    // The record is sized by the largest signal count: satellites with 3 and 2 signals both get
    // room for 3.
    size_t most = 0;
    for (const TestSat& s : e.sats) most = std::max(most, s.signals.size());
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub9(rec, 0, static_cast<int64_t>(e.sats.size()), static_cast<int64_t>(most), &err), 0);
    rec35_sub9& r = **rec;
    r.epoch.weekNum = e.week;
    r.epoch.receiveTime = e.towMs;
    r.clock.clkOffset = e.clockMs;
    r.clock.system.elements = 0;
    r.sv.elements = static_cast<int64_t>(e.sats.size());
    auto* svs = rec35_items<rec35_sub9_meas_t>(r.sv);
    for (size_t i = 0; i < e.sats.size(); ++i) {
        const TestSat& s = e.sats[i];
        svs[i].svId = s.id;
        svs[i].rt_sattype = s.type;
        svs[i].antennaNumber = s.antenna;
        svs[i].meas.elements = static_cast<int64_t>(s.signals.size());
        auto* meas = rec35_items<rec35_sub9_meas_data_t>(svs[i].meas);
        for (size_t j = 0; j < s.signals.size(); ++j) {
            const TestSignal& g = s.signals[j];
            // The record is refilled in place, so values left by an earlier epoch are cleared
            // before the fields are set.
            meas[j] = rec35_sub9_meas_data_t{};
            meas[j].blockType = g.band;
            meas[j].trackType = g.track;
            meas[j].slipCount = g.slipCount;
            // Only the first signal of a satellite carries the FIRST flag, whatever flags the test
            // gave.
            meas[j].measFlags = g.flags | (j == 0 ? REC35_MEAS_FIRST : 0);
            meas[j].snr = g.snr;
            meas[j].range = g.range;
            meas[j].phase = g.phase;
        }
    }
}

Bytes sub9_stream(const std::vector<TestEpoch>& epochs)
{
    Rec35Writer w;
    w.erec.subtype = 9;
    for (const TestEpoch& e : epochs) {
        fill_sub9(reinterpret_cast<rec35_sub9**>(&w.erec.sub[rec35_slot_of(9)]), e);
        if (w.write() != 0) {
            ADD_FAILURE() << "subtype-9 record of epoch " << e.towMs << " not written";
            return {};
        }
    }
    std::vector<Bytes> frames;
    for (const Rec35Payload& p : w.out)
        for (const Bytes& piece : rec35_pieces(p)) frames.push_back(piece);
    return t02_stream(5, frames, 7);
}

ObsWriter::ObsWriter(uint16_t version, uint8_t mode, uint32_t intervalMs)
    : st(static_cast<RinexObsState*>(std::calloc(1, sizeof(RinexObsState)))), buf(T0X_PACKET_MAX)
{
    // Defaults go in first, so they cannot overwrite the settings below; the version is set before
    // the fields are configured from the state.
    rinex_obs_state_init(st);
    st->expand.mode = mode;
    st->expand.intervalMs = intervalMs;
    st->versionCode = version;
    EXPECT_EQ(rinex_config_obs_fields(st), 1);
}

ObsWriter::~ObsWriter()
{
    uint8_t err = 0;
    free_rec35_sub9(&rec, &err);
    std::free(st);
}

std::string ObsWriter::write(const TestEpoch& e)
{
    fill_sub9(&rec, e);
    ConvertOut out(buf.data(), buf.size());
    EXPECT_EQ(t04_convert_measurements(rec, &out, st), 0);
    EXPECT_TRUE(out.ok());
    // An epoch that yields no text leaves the header pending, so it lands before the first epoch
    // that does.
    if (out.length() && st->headerPending[HDR_OBS]) {
        uint8_t header[T0X_OBS_HEADER_ROOM];
        ConvertOut h(header, sizeof header);
        writeObsRINEXHeader(&h, st, 0, 0.0, "", "GNSS Observer", "Survey Agency", "", "", 1300000000);
        // The header is built after the epoch is converted, hence inserted at offset 0 instead of
        // appended.
        out.insert(0, header, h.length());
        st->headerPending[HDR_OBS] = 0;
    }
    return std::string(out.begin(), out.begin() + out.length());
}

std::string ObsWriter::file(const std::vector<TestEpoch>& epochs)
{
    std::string text;
    for (const TestEpoch& e : epochs) text += write(e);
    return text;
}

std::string decode_compact(const std::string& crx)
{
    CrxDecodeOptions options;
    options.negative_clock = CrxDecodeOptions::NegativeClock::kNoLeadingZero;
    std::string rinex, error;
    EXPECT_TRUE(crx_decode(crx, &rinex, &error, options)) << error;
    return rinex;
}

std::string expect_compact_round_trip(uint16_t version, const std::vector<TestEpoch>& epochs, uint32_t intervalMs)
{
    // Each mode gets its own writer, because state carried between epochs must not pass from one
    // text to the other.
    ObsWriter plain(version, 1, intervalMs), compact(version, 3, intervalMs);
    const std::string rinex = plain.file(epochs);
    const std::string crx = compact.file(epochs);
    EXPECT_EQ(decode_compact(crx), rinex) << crx;
    return rinex;
}

std::vector<Bytes> receiver_plain(int epochs, uint64_t seed, int maxSats, uint32_t stepMs)
{
    Rec27GenOptions o;
    o.receiver = true;
    o.maxSats = maxSats;
    o.intervalMs = stepMs;
    Rec27Gen g(seed, o);
    std::vector<Bytes> plain;
    uint32_t t = 0;
    for (int i = 0; i < epochs; ++i) plain.push_back(g.next(&t));
    return plain;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines, and empty text
    // gives none.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace g17test
