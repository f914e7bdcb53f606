// The Avro bytes checked by a reader this project did not write: Debian's
// python3-avro decodes the payloads against the schema record's text, and
// writes a payload in a newer schema version for our decoder.
#include <sstream>

#include "rec35_test_util.h"

namespace {

// Doubles and floats print as "d:" and the bits of the double they read as
// (a float widened exactly), byte strings as "b:" and their hex: both exact.
const char* kDecodeScript = R"(
import io, json, struct, avro.schema, avro.io
def canon(x):
    if isinstance(x, dict):
        return {k: canon(v) for k, v in x.items()}
    if isinstance(x, list):
        return [canon(v) for v in x]
    if isinstance(x, float):
        return 'd:%016x' % struct.unpack('<Q', struct.pack('<d', x))[0]
    if isinstance(x, bytes):
        return 'b:' + x.hex()
    return x
text = open('schema.json', 'rb').read().rstrip(b'\0').decode()
schema = avro.schema.parse(text)
i = 0
while True:
    try:
        data = open('p%d.bin' % i, 'rb').read()
    except FileNotFoundError:
        break
    dec = avro.io.BinaryDecoder(io.BytesIO(data))
    print(json.dumps(canon(avro.io.DatumReader(schema).read(dec)), sort_keys=True))
    i += 1
)";

// Decodes every data record of the stream with python3-avro; one JSON line each.
std::string python_decode(const Rec35Stream& s)
{
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    int n = 0;
    for (const auto& r : s.out) {
        if (r.subsubtype == 0) files.push_back({"schema.json", r.payload});
        else files.push_back({"p" + std::to_string(n++) + ".bin", r.payload});
    }
    return run_python(kDecodeScript, files);
}

class Rec35Python : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!python_avro_available()) GTEST_SKIP() << "python3-avro is not installed (scripts/deps.sh installs it)";
    }
};

TEST_F(Rec35Python, DecodesSubtype8KeyAndDeltaRecords)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub8>(8);
    auto* b = static_cast<rec35_sub8_barometer_t*>(grow_array(&r->baro_meas, 2, sizeof(rec35_sub8_barometer_t), 2));
    b[0] = {2000, 1000, 3, 1.5, 20.3};
    b[1] = {2001, 1500, 0, -2.25, -40};
    ASSERT_EQ(s.write(), 0);
    b[0].msecs = 2000;
    b[1].msecs = 2500;
    ASSERT_EQ(s.write(), 0);
    EXPECT_EQ(python_decode(s),
              R"({"baro_meas": [{"msecs": 1000, "pressure": 24576, "temperature": 2598, "time_status": 3, "week_number": 2000}, )"
              R"({"msecs": 1500, "pressure": -36864, "temperature": -5120, "time_status": 0, "week_number": 2001}]})"
              "\n"
              R"({"baro_meas": [{"msecs": 1000, "pressure": 0, "temperature": 0, "time_status": 0, "week_number": 0}, )"
              R"({"msecs": 1000, "pressure": 0, "temperature": 0, "time_status": 0, "week_number": 0}]})"
              "\n");
}

TEST_F(Rec35Python, DecodesRaggedSubtype3And4Records)
{
    for (int64_t subtype : {3, 4}) {
        Rec35Stream s;
        s.erec.subtype = subtype;
        // Subtypes 3 and 4 share their layout; build through the family.
        const auto& fam = rec35_family(subtype);
        fam.fill(&s.erec.sub[rec35_slot_of(subtype)], 0, {2, 0, 1});
        ASSERT_EQ(s.write(), 0);
        const char* inner = subtype == 3 ? "meas" : "temperature";
        // fill(): gps_secs 345600.5 + i/8 (times 2^21), values i*11 + j*3 - 60, flags 2^31.
        std::ostringstream want;
        want << R"({"ID": 7, "data": [{"gps_secs": )" << 724776779776 << R"(, ")" << inner << R"(": [-60, -57]}, )"
             << R"({"gps_secs": )" << 724777041920 << R"(, ")" << inner << R"(": []}, )"
             << R"({"gps_secs": )" << 724777304064 << R"(, ")" << inner << R"(": [-38]}], "flags": 2147483648, "gps_week": 2000})"
             << "\n";
        EXPECT_EQ(python_decode(s), want.str()) << subtype;
    }
}

// Every payload a family writes, key and delta records over changing shapes,
// decodes with python3-avro to the quantized record the encoder meant.
class Rec35PythonFamily : public ::testing::TestWithParam<Rec35Family> {
protected:
    void SetUp() override
    {
        if (!python_avro_available()) GTEST_SKIP() << "python3-avro is not installed (scripts/deps.sh installs it)";
    }
};

TEST_P(Rec35PythonFamily, EveryPayloadDecodesToTheQuantizedRecord)
{
    const Rec35Family& f = GetParam();
    const int slot = rec35_slot_of(f.subtype);
    const rec35_desc* d = rec35_desc_of_slot(slot);
    Rec35Stream s;
    s.erec.subtype = f.subtype;
    std::string want;
    const std::vector<std::vector<int>> shapes = {{2, 3}, {2, 3}, {3, 0, 4}, {}, {1}};
    for (size_t n = 0; n < shapes.size(); ++n) {
        f.fill(&s.erec.sub[slot], static_cast<int>(n), shapes[n]);
        ASSERT_EQ(s.write(), 0);
        want += quantized_json(d, s.enc.sub[slot]->current) + "\n";
    }
    EXPECT_EQ(python_decode(s), want);
}

INSTANTIATE_TEST_SUITE_P(Families, Rec35PythonFamily, ::testing::ValuesIn(rec35_families()),
                         [](const auto& info) { return std::string(info.param.name); });

// For each subtype listed in 'subtypes': reads s<N>.json and every p<N>_<i>.bin.
const char* kReencodeScript = R"(
import io, avro.schema, avro.io
for sub in open('subtypes').read().split():
    schema = avro.schema.parse(open('s%s.json' % sub, 'rb').read().rstrip(b'\0').decode())
    i = 0
    while True:
        try:
            data = open('p%s_%d.bin' % (sub, i), 'rb').read()
        except FileNotFoundError:
            break
        buf = io.BytesIO(data)
        datum = avro.io.DatumReader(schema).read(avro.io.BinaryDecoder(buf))
        out = io.BytesIO()
        avro.io.DatumWriter(schema).write(datum, avro.io.BinaryEncoder(out))
        print(sub, i, buf.tell() == len(data), out.getvalue() == data)
        i += 1
)";

// Every payload of every described subtype, key and delta records over
// changing shapes: python3-avro reads each against the schema record's text
// to its last byte and writes the same bytes back.
TEST_F(Rec35Python, EveryPayloadReadsWholeAndWritesBackTheSameBytes)
{
    const std::vector<std::vector<int>> shapes = {{2, 3}, {}, {1, 4, 0}, {3}};
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    std::string subtypes;
    std::string want;
    for (const Rec35Family& f : rec35_families()) {
        Rec35Stream s;
        s.erec.subtype = f.subtype;
        const std::string sub = std::to_string(f.subtype);
        for (size_t n = 0; n < shapes.size(); ++n) {
            f.fill(&s.erec.sub[rec35_slot_of(f.subtype)], static_cast<int>(n), shapes[n]);
            ASSERT_EQ(s.write(), 0) << f.name;
            want += sub + " " + std::to_string(n) + " True True\n";
        }
        int n = 0;
        for (const auto& r : s.out)
            files.push_back({r.subsubtype == 0 ? "s" + sub + ".json" : "p" + sub + "_" + std::to_string(n++) + ".bin",
                             r.payload});
        subtypes += sub + " ";
    }
    files.push_back({"subtypes", std::vector<uint8_t>(subtypes.begin(), subtypes.end())});
    EXPECT_EQ(run_python(kReencodeScript, files), want);
}

// Byte strings, doubles and floats as python3-avro reads them; an unsigned
// all-ones value is the long 4294967295, a signed -1 the long -1.
TEST_F(Rec35Python, ReadsBytesDoublesAndFloats)
{
    Rec35Stream s;
    auto* r5 = s.begin_subtype<rec35_sub5>(5);
    r5->IMU_ID = 0xFFFFFFFFu;
    *static_cast<int32_t*>(grow_array(&r5->accel_meas_index, 1, sizeof(int32_t), 1)) = -1;
    r5->delta_t = 0.1;
    ASSERT_EQ(s.write(), 0);
    auto* r7 = s.begin_subtype<rec35_sub7>(7);
    auto* e = static_cast<rec35_sub7_err_entry_t*>(grow_array(&r7->log, 1, sizeof(rec35_sub7_err_entry_t), 1));
    grow_array(&e->misc_data, 3, 1, 3);
    std::memcpy(e->misc_data.d, "\x00\xff" "A", 3);
    e->weeks = 0xFFFFFFFFu;
    ASSERT_EQ(s.write(), 0);
    auto* r130 = s.begin_subtype<rec35_sub130>(130);
    auto* m = static_cast<rec35_sub130_MKI124_measurement_t*>(
        grow_array(&r130->mki124_meas, 1, sizeof(rec35_sub130_MKI124_measurement_t), 1));
    m->axis_y = -1.25f;
    ASSERT_EQ(s.write(), 0);
    const std::string script = R"(
import io, avro.schema, avro.io
def read(schema, payload):
    s = avro.schema.parse(open(schema, 'rb').read().rstrip(b'\0').decode())
    return avro.io.DatumReader(s).read(avro.io.BinaryDecoder(io.BytesIO(open(payload, 'rb').read())))
r5 = read('s5.json', 'p5.bin')
print(r5['IMU_ID'], r5['accel_meas_index'], r5['delta_t'], r5['serial_number'])
log = read('s7.json', 'p7.bin')['log'][0]
print(log['misc_data'].hex(), log['weeks'], log['callback_trace'])
print(read('s130.json', 'p130.bin')['mki124_meas'][0]['axis_y'])
)";
    EXPECT_EQ(run_python(script, {{"s5.json", s.out[0].payload},
                                  {"p5.bin", s.out[1].payload},
                                  {"s7.json", s.out[2].payload},
                                  {"p7.bin", s.out[3].payload},
                                  {"s130.json", s.out[4].payload},
                                  {"p130.bin", s.out[5].payload}}),
              "4294967295 [-1] 0.1 b''\n00ff41 4294967295 []\n-1.25\n");
}

std::vector<uint8_t> from_hex(const std::string& hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size() && std::isxdigit(static_cast<unsigned char>(hex[i])); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A stream written by a newer schema (an extra top field and an extra element
// field) is read by field name: the upgrade line is printed and the native
// fields come out right. A later stream in the native version rebuilds the
// cached reader instead of failing.
TEST_F(Rec35Python, NewerStreamSchemaIsReadByName)
{
    const rec35_desc* d = &rec35_sub8_desc;
    std::string v2(reinterpret_cast<const char*>(d->schema_json), *d->schema_len - 1);
    v2.replace(v2.find("\"version\": 1,"), 13, "\"version\": 2,");
    const size_t temperature = v2.rfind('{', v2.find("\"name\": \"temperature\""));
    v2.replace(temperature, 0, "{\"name\": \"humidity\", \"type\": \"long\"}, ");
    v2.replace(v2.rfind(']'), 0, ", {\"name\": \"station\", \"type\": \"long\"}");
    const std::string script = R"(
import io, avro.schema, avro.io
schema = avro.schema.parse(open('schema.json').read())
buf = io.BytesIO()
datum = {"station": 9, "baro_meas": [
  {"week_number": 2000, "msecs": 1000, "time_status": 1, "pressure": 24576, "humidity": 77, "temperature": -5120}]}
avro.io.DatumWriter(schema).write(datum, avro.io.BinaryEncoder(buf))
print(buf.getvalue().hex())
)";
    const std::string hex = run_python(script, {{"schema.json", std::vector<uint8_t>(v2.begin(), v2.end())}});
    const std::vector<uint8_t> payload = from_hex(hex);
    ASSERT_FALSE(payload.empty()) << hex;

    Rec35Stream s;
    std::vector<uint8_t> schema(v2.begin(), v2.end());
    schema.push_back(0);
    testing::internal::CaptureStderr();
    ASSERT_EQ(s.read({8, 0, schema}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "For Record 35 Subtype 8: t01lib schema version = 1, t04 file schema version = 2. Upgrade your t01 "
              "library.\n");
    ASSERT_EQ(s.read({8, 1, payload}), 0);
    const auto* r = static_cast<rec35_sub8*>(s.drec.sub[rec35_slot_of(8)]);
    ASSERT_EQ(r->baro_meas.elements, 1);
    const auto& b = items<rec35_sub8_barometer_t>(r->baro_meas)[0];
    EXPECT_EQ(r->version, 2);
    EXPECT_EQ(b.week_number, 2000u);
    EXPECT_EQ(b.msecs, 1000u);
    EXPECT_EQ(b.pressure, 1.5);
    EXPECT_EQ(b.temperature, -40.0);

    // A new stream in the native version on the same decoder state.
    reset_rec35_serialization_state(&s.dec);
    s.erec.subtype = 8;
    rec35_family(8).fill(&s.erec.sub[rec35_slot_of(8)], 1, {2});
    ASSERT_EQ(s.write(), 0);
    ASSERT_EQ(s.read_all(), 0);
    void* want = nullptr;
    rec35_family(8).fill(&want, 1, {2});
    EXPECT_TRUE(rec35_family(8).same(s.drec.sub[rec35_slot_of(8)], want));
    rec35_family(8).release(&want);
}

}  // namespace
