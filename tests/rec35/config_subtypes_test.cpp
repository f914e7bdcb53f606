// The configuration subtypes' own constants: subtype 5's empty record, ragged
// calibration and log entries, 32-bit values carried as longs, bit-exact
// doubles and floats, and the print lines.
#include <cmath>

#include "rec35_test_util.h"

namespace {

template <class T>
T* decoded(Rec35Stream& s, int64_t subtype)
{
    // The cast is unchecked: T must be the struct that belongs to the subtype number. The record
    // stays part of the stream's decoder, so callers do not free it.
    return static_cast<T*>(s.drec.sub[rec35_slot_of(subtype)]);
}

// An empty subtype-5 record is 25 bytes: IMU_ID, the two byte strings and the
// index arrays (one byte each), delta_t (8 bytes), the ten remaining arrays.
// It is written whole into a payload buffer that held nothing before.
TEST(Rec35Sub5, EmptyRecordIsTwentyFiveBytesInAFreshBuffer)
{
    rec35_sub_state* st = nullptr;
    rec35_buffer schema{};
    rec35_buffer payload{};
    uint8_t err = 0;
    // The encoder state comes from this call and is handed to the encode call below, so the order
    // matters.
    ASSERT_EQ(allocate_and_write_schema_sub5(&st, &schema, nullptr, &err), 0);
    EXPECT_EQ(schema.length, 2715u);
    // All arrays are null with a count of 0, so there is nothing to free in the record itself.
    rec35_sub5 r{};
    // The one field that is not zero: as a little-endian double, 1.5 ends in the bytes F8 3F,
    // which shows where the eight bytes lie.
    r.delta_t = 1.5;
    int64_t subsubtype = 0;
    ASSERT_EQ(t04_encode_rec35_sub5(&r, &subsubtype, st, &payload, &err), 0);
    EXPECT_EQ(subsubtype, 1);
    // Seven one-byte fields come first, then the eight bytes of delta_t (six zeros, F8, 3F), then
    // ten empty arrays of one zero byte each: 7 + 8 + 10 = 25.
    const std::vector<uint8_t> want = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(payload.data, payload.data + payload.length), want);
    free_rec35_buffer(&schema, &err);
    free_rec35_buffer(&payload, &err);
    free_rec35_sub5_state(&st, &err);
}

// Calibration elements with 2 and 5 temperatures, grown one by one (element 0
// has room for 2 only): each comes back with its own count, and every
// decoded element has room for the longest.
TEST(Rec35Sub5, RaggedCalibrationElementsRoundTrip)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub5>(5);
    // grow_array takes the room to allocate, the item size and the number of items in use, and
    // returns the storage.
    auto* g = static_cast<rec35_sub5_gyro_cal*>(grow_array(&r->gyro_cal, 2, sizeof(rec35_sub5_gyro_cal), 2));
    for (int i = 0; i < 2; ++i) {
        const int n = i ? 5 : 2;
        auto* t = static_cast<double*>(grow_array(&g[i].temperature, n, sizeof(double), n));
        // The added i makes the two elements differ in their common part too (-40 against -39 at j
        // = 0), so mixing them up would be noticed.
        for (int j = 0; j < n; ++j) t[j] = -40.0 + 17.3 * j + i;
    }
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    const auto* d = decoded<rec35_sub5>(s, 5);
    ASSERT_EQ(d->gyro_cal.elements, 2);
    for (int i = 0; i < 2; ++i) {
        const auto& e = items<rec35_sub5_gyro_cal>(d->gyro_cal)[i];
        EXPECT_EQ(e.temperature.elements, i ? 5 : 2);
        // Holds for element 0 as well, although it uses only 2: the decoder sizes the inner arrays
        // by the longest one.
        EXPECT_GE(e.temperature.allocated, 5);
        EXPECT_TRUE(same_items<double>(e.temperature, g[i].temperature, "temperature"));
    }
}

TEST(Rec35Sub5, PrintsBytesAsTextAndSignedIndexes)
{
    // Allocated with calloc because free_rec35_sub5 at the end releases the record itself along
    // with its arrays and clears the pointer.
    auto* r = static_cast<rec35_sub5*>(std::calloc(1, sizeof(rec35_sub5)));
    r->version = 1;
    r->IMU_ID = 0xFFFFFFFFu;
    // Room for 8 bytes with 5 in use, and no NUL is stored: the print must take its length from
    // elements.
    grow_array(&r->serial_number, 8, 1, 5);
    std::memcpy(r->serial_number.d, "SN 42", 5);
    auto* idx = static_cast<int32_t*>(grow_array(&r->gyro_meas_index, 2, sizeof(int32_t), 2));
    idx[0] = -1;
    idx[1] = 7;
    r->delta_t = 0.005;
    auto* g = static_cast<rec35_sub5_gyro_cal*>(grow_array(&r->gyro_cal, 1, sizeof(rec35_sub5_gyro_cal), 1));
    *static_cast<double*>(grow_array(&g->bias, 1, sizeof(double), 1)) = -2.5;
    // The whole output is pinned, including the header line of each empty array. IMU_ID is printed
    // as unsigned with its hex form, while the indexes are signed and have none.
    EXPECT_EQ(printed(5, r),
              "record 35 subtype 5 version 1\n"
              "ptr->IMU_ID = 4294967295, 0xffffffff\n"
              "ptr->serial_number[]: elements = 5 allocated = 8\n"
              "Show as string len 5:\n SN 42\n"
              "ptr->gyro_meas_index[]: elements = 2 allocated = 2\n"
              "ptr->gyro_meas_index.d[0] = -1\n"
              "ptr->gyro_meas_index.d[1] = 7\n"
              "ptr->accel_meas_index[]: elements = 0 allocated = 0\n"
              "ptr->gyro_temperature_index[]: elements = 0 allocated = 0\n"
              "ptr->accel_temperature_index[]: elements = 0 allocated = 0\n"
              "ptr->calibration_comment[]: elements = 0 allocated = 0\n"
              "Show as string len 0:\n \n"
              "ptr->delta_t = 5.000000e-03\n"
              "ptr->gyro_scale[]: elements = 0 allocated = 0\n"
              "ptr->accel_scale[]: elements = 0 allocated = 0\n"
              "ptr->gyro_temperature_scale[]: elements = 0 allocated = 0\n"
              "ptr->gyro_temperature_bias[]: elements = 0 allocated = 0\n"
              "ptr->accel_temperature_scale[]: elements = 0 allocated = 0\n"
              "ptr->accel_temperature_bias[]: elements = 0 allocated = 0\n"
              "ptr->gyro_cal[]: elements = 1 allocated = 1\n"
              "ptr->gyro_cal.d[0].temperature[]: elements = 0 allocated = 0\n"
              "ptr->gyro_cal.d[0].bias[]: elements = 1 allocated = 1\n"
              "ptr->gyro_cal.d[0].bias.d[0] = -2.500000e+00\n"
              "ptr->gyro_cal.d[0].avg_sf[]: elements = 0 allocated = 0\n"
              "ptr->accel_cal[]: elements = 0 allocated = 0\n"
              "ptr->gyro_misalignment[]: elements = 0 allocated = 0\n"
              "ptr->accel_misalignment[]: elements = 0 allocated = 0\n");
    uint8_t err = 0;
    free_rec35_sub5(&r, &err);
    EXPECT_EQ(r, nullptr);
}

// A u32 of all ones is the long 4294967295 (never -1); a received long above
// 32 bits keeps its low 32 bits.
TEST(Rec35Sub6, ThirtyTwoBitValuesTravelAsNonNegativeLongs)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub6>(6);
    r->IMU_ID = 0xFFFFFFFFu;
    ASSERT_EQ(s.write(), 0);
    // Avro doubles a non-negative long before cutting it into groups of 7 bits: 4294967295 becomes
    // 0x1FFFFFFFE, sent as FE FF FF FF 1F. The five zero bytes are the remaining, empty fields.
    EXPECT_EQ(s.out[1].payload, (std::vector<uint8_t>{0xFE, 0xFF, 0xFF, 0xFF, 0x1F, 0, 0, 0, 0, 0}));
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_EQ(decoded<rec35_sub6>(s, 6)->IMU_ID, 0xFFFFFFFFu);
    // Two longs that the writer above would not produce: 2^32 + 5 must arrive as 5, and -1 as
    // 0xFFFFFFFF.
    for (int64_t received : {(int64_t{1} << 32) + 5, int64_t{-1}}) {
        std::vector<uint8_t> payload;
        put_avro_long(payload, received);
        // The five remaining fields, empty, so that the hand-made payload is a complete record.
        payload.insert(payload.end(), 5, 0);
        ASSERT_EQ(s.read({6, 1, payload}), 0);
        EXPECT_EQ(decoded<rec35_sub6>(s, 6)->IMU_ID, static_cast<uint32_t>(received));
    }
}

// Log entries grown one at a time: a later entry longer than entry 0 is
// carried whole, and the decoded entries have room for the longest of each
// inner array. The misc_data lines of every entry carry the same label.
TEST(Rec35Sub7, LaterEntriesLongerThanEntryZeroRoundTripAndPrint)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub7>(7);
    r->n_errlog = 2;
    r->is_current_err = 0xFFFFFFFFu;
    auto* e = static_cast<rec35_sub7_err_entry_t*>(grow_array(&r->log, 2, sizeof(rec35_sub7_err_entry_t), 2));
    e[0].error = 3;
    e[1].PC = 0xDEADBEEFu;
    *static_cast<uint32_t*>(grow_array(&e[0].callback_trace, 1, sizeof(uint32_t), 1)) = 1;
    // Three trace values against the single one of entry 0, so a size taken from entry 0 would
    // lose two of them.
    auto* trace = static_cast<uint32_t*>(grow_array(&e[1].callback_trace, 3, sizeof(uint32_t), 3));
    trace[0] = 0xFFFFFFFFu;
    trace[1] = 2;
    trace[2] = 3;
    // One source for both entries: entry 0 takes the first two bytes, "ok", and entry 1 takes the
    // nine bytes from the k on, which contain a NUL and other bytes that are not printable.
    const uint8_t misc[] = {'o', 'k', 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0xff};
    grow_array(&e[0].misc_data, 2, 1, 2);
    std::memcpy(e[0].misc_data.d, misc, 2);
    grow_array(&e[1].misc_data, 9, 1, 9);
    std::memcpy(e[1].misc_data.d, misc + 1, 9);
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    auto* d = decoded<rec35_sub7>(s, 7);
    void* want = r;
    // Compares the whole decoded record with the one written, before the print is checked piece by
    // piece.
    EXPECT_TRUE(rec35_family(7).same(d, want));
    for (int i = 0; i < 2; ++i) {
        const auto& x = items<rec35_sub7_err_entry_t>(d->log)[i];
        EXPECT_GE(x.callback_trace.allocated, 3);
        EXPECT_GE(x.misc_data.allocated, 9);
    }
    const std::string out = printed(7, d);
    EXPECT_NE(out.find("ptr->is_current_err = 4294967295, 0xffffffff\n"), std::string::npos);
    EXPECT_NE(out.find("ptr->log.d[1].PC = 3735928559, 0xdeadbeef\n"), std::string::npos);
    EXPECT_NE(out.find("ptr->log.d[1].callback_trace[]: elements = 3 allocated = 3\n"
                       "ptr->log.d[1].callback_trace.d[0] = 4294967295, 0xffffffff\n"),
              std::string::npos);
    // The label idx_0_1 is literal text and not an index, so it is the same for both entries. The
    // 9 allocated for two elements is the room sized for entry 1.
    EXPECT_NE(out.find("ptr->log.d[idx_0_1].misc_data[]: elements = 2 allocated = 9\n"
                       "Show as string len 2:\n ok\n"
                       "ptr->log.d[0].is_misc_little_endian = 0, 0x0\n"),
              std::string::npos);
    EXPECT_NE(out.find("ptr->log.d[idx_0_1].misc_data[]: elements = 9 allocated = 9\n"
                       "Show as hex len 9:\n 6b 00 01 02 03 04 05 06 \n ff \n"
                       "ptr->log.d[1].is_misc_little_endian = 0, 0x0\n"),
              std::string::npos);
}

TEST(Rec35Sub10, AllOnesTypeAndPrint)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub10>(10);
    r->type = 0xFFFFFFFFu;
    r->scale_factor = 1.0 / 3.0;
    *static_cast<double*>(grow_array(&r->ref_to_DMI_lever_arm_std_dev, 1, sizeof(double), 1)) = 0.25;
    ASSERT_EQ(s.write(), 0);
    // Looks at the encoder's own quantised record: the 32-bit type is held there as a wider
    // integer and must be 4294967295, not -1.
    EXPECT_EQ(static_cast<rec35_sub10_quantized*>(s.enc.sub[rec35_slot_of(10)]->current)->type, 4294967295);
    ASSERT_EQ(s.read_all(), 0);
    EXPECT_EQ(printed(10, decoded<rec35_sub10>(s, 10)),
              "record 35 subtype 10 version 1\n"
              "ptr->type = 4294967295, 0xffffffff\n"
              "ptr->is_delta_t_valid = 0, 0x0\n"
              "ptr->delta_t = 0.000000e+00\n"
              "ptr->is_scale_factor_valid = 0, 0x0\n"
              "ptr->scale_factor = 3.333333e-01\n"
              "ptr->scale_factor_std_dev = 0.000000e+00\n"
              "ptr->ref_to_DMI_lever_arm[]: elements = 0 allocated = 0\n"
              "ptr->ref_to_DMI_lever_arm_std_dev[]: elements = 1 allocated = 1\n"
              "ptr->ref_to_DMI_lever_arm_std_dev.d[0] = 2.500000e-01\n");
    // The last argument selects the print of the quantised record, which shows the type without
    // its hex form. The comparison stops before the next field.
    const std::string q = printed(10, s.enc.sub[rec35_slot_of(10)]->current, true);
    EXPECT_EQ(q.substr(0, q.find("ptr->is_delta_t_valid")),
              "record 35 subtype 10 quantized version 1\nptr->type = 4294967295\n");
}

// Doubles and floats that are not scaled travel bit for bit, NaN payloads,
// signed zeros and subnormals included.
TEST(Rec35Sub128, FloatsAndDoublesTravelBitForBit)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub128>(128);
    // A NaN whose low bits carry 0x1234. It is placed with memcpy so that the bits get into the
    // float unchanged.
    const uint32_t nan_bits = 0x7FC01234u;
    std::memcpy(&r->HeadingCalibration, &nan_bits, sizeof nan_bits);
    // The smallest positive subnormal float, printed below as 1.401298e-45; flushing subnormals to
    // zero would lose it.
    r->SlopeCalibration = std::nextafter(0.0f, 1.0f);
    r->SlopeDeltaHeight = -0.0;
    r->flags = 0xFFFFFFFFu;
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    auto* d = decoded<rec35_sub128>(s, 128);
    EXPECT_TRUE(rec35_family(128).same(d, r));
    // Checked on its own because -0.0 == 0.0 is true, so an ordinary comparison would not notice a
    // lost sign.
    EXPECT_TRUE(std::signbit(d->SlopeDeltaHeight));
    EXPECT_NE(printed(128, d).find("ptr->RequiredSolutionType = 0, 0x0\nptr->SlopeCalibration = 1.401298e-45\n"
                       "ptr->SlopeDeltaHeight = -0.000000e+00\nptr->SlopeOrientation = 0, 0x0\n"
                       "ptr->flags = 4294967295, 0xffffffff\n"),
              std::string::npos);
}

}  // namespace
