// Record 35 subtype 2 (position and attitude): scales and prediction
// methods, the output budget, the printed form by schema version, and streams
// of schema versions 1 and 2 written by python3-avro read into version 3.
#include <cmath>

#include "rec35_test_util.h"

namespace {

// Subtype 2 has slot 0 in the encoder as well as in the decoded record. After a delta record the
// values are differences, not the fields themselves.
rec35_sub2_quantized* current2(Rec35Stream& s) { return static_cast<rec35_sub2_quantized*>(s.enc.sub[0]->current); }

// One position with latPos rising by the same step every record: the first
// delta record carries the step, later ones 0; the week, constant, is 0 in
// every delta record.
TEST(Rec35Sub2, ScalesAndPredictionMethods)
{
    Rec35Stream s;
    auto* r = s.begin_subtype<rec35_sub2>(2);
    uint8_t err = 0;
    // The counts are clock systems, positions, then velcov, svs and att for each position, and
    // last insData. Sizing only allocates, so the elements in use are set separately on the next
    // line.
    ASSERT_EQ(reallocate_rec35_sub2(&r, 0, 1, 0, 0, 0, 0, &err), 0);
    r->pos.elements = 1;
    auto& p = rec35_items<rec35_sub2_position_t>(r->pos)[0];
    const int64_t step = int64_t{1} << 20;  // latPos units of 2^-40 degrees
    for (int n = 0; n < 4; ++n) {
        r->hdr.week = 2100;
        // 0.5 degrees is 2^39 units and each record adds 2^20, all of which a double holds
        // exactly, so the comparison with == after reading back is valid.
        p.latPos = 0.5 + std::ldexp(static_cast<double>(step * n), -40);
        p.hdop = 1.03;
        r->geoid.GeoidSeparation = -2.25;
        ASSERT_EQ(s.write(), 0);
        const auto* q = current2(s);
        const auto& qp = rec35_items<rec35_sub2_position_quantized_t>(q->pos)[0];
        if (n == 0) {
            EXPECT_EQ(qp.latPos, int64_t{1} << 39);
            EXPECT_EQ(qp.hdop, 16);  // 1.03 * 16 = 16.48
            // -2.25 * 32 = -72, a whole number of units, so the value reads back unchanged.
            EXPECT_EQ(q->geoid.GeoidSeparation, -72);
            EXPECT_EQ(q->hdr.week, 2100);
        } else {
            // Record 1 has one earlier value and sends the full step; from record 2 on, the line
            // through the last two values hits the new one.
            EXPECT_EQ(qp.latPos, n == 1 ? step : 0) << n;
            EXPECT_EQ(qp.hdop, 0);
            EXPECT_EQ(q->hdr.week, 0);
        }
    }
    ASSERT_EQ(s.read_all(), 0);
    const auto* d = static_cast<rec35_sub2*>(s.drec.sub[0]);
    EXPECT_EQ(d->version, 3);
    EXPECT_EQ(rec35_items<rec35_sub2_position_t>(d->pos)[0].latPos, p.latPos);
    // 1.03 was rounded to 16 units of 1/16, so the reader returns 1.0 and not the value put in.
    EXPECT_EQ(rec35_items<rec35_sub2_position_t>(d->pos)[0].hdop, 1.0);
    EXPECT_EQ(d->geoid.GeoidSeparation, -2.25);
}

TEST(Rec35Sub2, OutputBudget)
{
    rec35_sub2_quantized* q = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub2_quantized(&q, 0, 0, 0, 0, 0, 0, &err), 0);
    // The empty clk.system, pos and insData still write their count byte.
    EXPECT_EQ(rec35_budget(&rec35_sub2_desc, q), 70u + 3);
    ASSERT_EQ(reallocate_rec35_sub2_quantized(&q, 2, 3, 1, 5, 2, 1, &err), 0);
    // A long takes at most ten bytes, so a satellite with three longs counts 30. An array with
    // items adds 11: up to ten bytes for its count and one for the closing zero. One position
    // comes to 290 + 71 + 161 + 251 = 773 bytes.
    const uint64_t position = 290 + (11 + 1 * 60) + (11 + 5 * 30) + (11 + 2 * 120);
    // 70 + 51 + 2330 + 191 = 2642. No elements are set here, so the room follows from the counts
    // given to the sizing call.
    EXPECT_EQ(rec35_budget(&rec35_sub2_desc, q), 70 + (11 + 2 * 20) + (11 + 3 * position) + (11 + 180));
    free_rec35_sub2_quantized(&q, &err);
    EXPECT_EQ(q, nullptr);
}

// Every array of a record grows to its count, the arrays of every position
// record alike; nothing shrinks; the orig form clears the error byte first.
TEST(Rec35Sub2, SizingByCounts)
{
    rec35_sub2* r = nullptr;
    // An old error does not stop the orig form, unlike the quantized form at the end of this test.
    uint8_t err = 19;
    ASSERT_EQ(reallocate_rec35_sub2(&r, 1, 3, 2, 4, 5, 6, &err), 0);
    EXPECT_EQ(r->clk.system.allocated, 1);
    EXPECT_EQ(r->pos.allocated, 3);
    EXPECT_EQ(r->insData.allocated, 6);
    for (int i = 0; i < 3; ++i) {
        const auto& p = rec35_items<rec35_sub2_position_t>(r->pos)[i];
        EXPECT_EQ(p.velcov.allocated, 2);
        EXPECT_EQ(p.svs.allocated, 4);
        EXPECT_EQ(p.att.allocated, 5);
    }
    EXPECT_EQ(r->pos.elements, 0);
    // Asks for fewer of everything except svs. The three positions stay, and with them their inner
    // arrays.
    ASSERT_EQ(reallocate_rec35_sub2(&r, 0, 1, 0, 9, 0, 0, &err), 0);
    EXPECT_EQ(r->pos.allocated, 3);
    // The last position gets room for 9 satellites although only one position was asked for: the
    // inner counts reach every allocated position, so a later record may use any of them.
    EXPECT_EQ(rec35_items<rec35_sub2_position_t>(r->pos)[2].svs.allocated, 9);
    EXPECT_EQ(rec35_items<rec35_sub2_position_t>(r->pos)[2].att.allocated, 5);
    free_rec35_sub2(&r, &err);

    rec35_sub2_quantized* q = nullptr;
    err = 19;  // the quantized form does nothing while an error stands
    EXPECT_EQ(reallocate_rec35_sub2_quantized(&q, 1, 1, 1, 1, 1, 1, &err), 19);
    EXPECT_EQ(q, nullptr);
}

// A small record printed in the orig and quantized forms; the geoid lines
// come with version 2 and the inertial data with version 3.
TEST(Rec35Sub2, PrintsByVersion)
{
    rec35_sub2* r = nullptr;
    uint8_t err = 0;
    ASSERT_EQ(reallocate_rec35_sub2(&r, 1, 1, 1, 1, 0, 0, &err), 0);
    r->hdr = {2100, 255};
    r->clk.system.elements = 1;
    rec35_items<rec35_sub2_system_t>(r->clk.system)[0] = {3, 0.5};
    r->pos.elements = 1;
    auto& p = rec35_items<rec35_sub2_position_t>(r->pos)[0];
    p.flags = 1;
    p.poscov.sigmaN = 1.5;
    p.velcov.elements = 1;
    p.svs.elements = 1;
    rec35_items<rec35_sub2_sv_t>(p.svs)[0] = {17, 2, 3};
    r->geoid.GeoidSource = 4;
    // Changes only the version between prints, so the data stay the same and differences in the
    // text come from the version alone. The name hides the helper of the same name from the test
    // header.
    auto printed = [&](int64_t version) {
        r->version = version;
        testing::internal::CaptureStdout();
        print_rec35_sub2(r, &err);
        return testing::internal::GetCapturedStdout();
    };
    const std::string v1 = printed(1);
    // The head is compared exactly, up to the first clock offset; the rest is searched for single
    // lines, so their order is not checked.
    EXPECT_EQ(v1.substr(0, v1.find("ptr->clk.clkOffset")),
              "record 35 subtype 2 version 1\n"
              "ptr->hdr.week = 2100, 0x834\n"
              "ptr->hdr.time = 255, 0xff\n"
              "ptr->clk.referenceSystem = 0, 0x0\n");
    for (const char* line :
         {"ptr->clk.system[]: elements = 1 allocated = 1\n", "ptr->clk.system.d[0].rt_clktype = 3, 0x3\n",
          "ptr->clk.system.d[0].systemClockOffset = 5.000000e-01\n", "ptr->pos[]: elements = 1 allocated = 1\n",
          "ptr->pos.d[0].flags = 1, 0x1\n", "ptr->pos.d[0].poscov.sigmaN = 1.500000e+00\n",
          "ptr->pos.d[0].velcov[]: elements = 1 allocated = 1\n", "ptr->pos.d[0].velcov.d[0].sigmaNU = 0.000000e+00\n",
          "ptr->pos.d[0].svs.d[0].svId = 17, 0x11\n", "ptr->pos.d[0].att[]: elements = 0 allocated = 0\n"})
        EXPECT_NE(v1.find(line), std::string::npos) << line;
    // GeoidSource is set to 4 in the record, yet version 1 must not show it.
    EXPECT_EQ(v1.find("geoid"), std::string::npos);
    const std::string v2 = printed(2);
    EXPECT_NE(v2.find("ptr->geoid.GeoidSource = 4, 0x4\n"), std::string::npos);
    EXPECT_EQ(v2.find("insData"), std::string::npos);
    const std::string v3 = printed(3);
    EXPECT_NE(v3.find("ptr->insData[]: elements = 0 allocated = 0\n"), std::string::npos);
    // A version below 1 has no field to print, so only the heading is left.
    EXPECT_EQ(printed(0), "record 35 subtype 2 version 0\n");
    EXPECT_EQ(err, 0);
    free_rec35_sub2(&r, &err);

    testing::internal::CaptureStdout();
    // A null record still prints a line, but the call returns 17.
    EXPECT_EQ(print_rec35_sub2_quantized(nullptr, &err), 17);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "record 35 subtype 2 quantized - NULL pointer\n");
}

// Streams written with schema versions 1 and 2 (derived from the native
// text), by python3-avro: decoded into the version-3 record, the fields the
// stream lacks 0 or empty, the version the stream's.
TEST(Rec35Sub2, OlderSchemaVersionsFromPythonDecodeIntoVersion3)
{
    if (!python_avro_available()) GTEST_SKIP() << "python3-avro is not installed (scripts/deps.sh installs it)";
    // Cuts the native schema down to its first fields: hdr, clk and pos for version 1, and geoid
    // as well for version 2. A datum with zero or empty defaults and a few set values is then
    // encoded with the shortened schema. For each version the script prints two lines of hex, the
    // schema text and then the encoded datum, which the loop below reads in that order.
    const std::string script = R"(
import io, json, sys, avro.schema, avro.io
native = json.loads(open('native.json', 'rb').read().rstrip(b'\0').decode())
names = {}
def collect(t):
    if isinstance(t, dict):
        if t.get('type') == 'record':
            names[t['name']] = t
            for f in t['fields']: collect(f['type'])
        elif t.get('type') == 'array': collect(t['items'])
collect(native)
def default(t):
    if t == 'long': return 0
    if isinstance(t, str): return default(names[t])
    if t['type'] == 'record': return {f['name']: default(f['type']) for f in t['fields']}
    return []
for version, keep in ((1, 3), (2, 4)):
    schema = dict(native, version=version, fields=native['fields'][:keep])
    text = json.dumps(schema, indent=2)
    datum = default(schema)
    datum['hdr'] = {'week': 2100, 'time': 345600000}
    datum['clk']['clkOffset'] = 1 << 28
    datum['clk']['system'] = [{'rt_clktype': 2, 'systemClockOffset': -(1 << 27)}]
    pos = default(names['rec35_sub2_position_t'])
    pos.update(flags=1, latPos=1 << 39, hdop=16, svs=[{'svId': 5, 'rt_sattype': 0, 'flags': 2}])
    datum['pos'] = [pos]
    if version == 2: datum['geoid'] = {'GeoidSeparation': -72, 'GeoidSource': 1}
    buf = io.BytesIO()
    avro.io.DatumWriter(avro.schema.parse(text)).write(datum, avro.io.BinaryEncoder(buf))
    print(text.encode().hex())
    print(buf.getvalue().hex())
)";
    const rec35_desc* d = &rec35_sub2_desc;
    const std::vector<uint8_t> native(d->schema_json, d->schema_json + *d->schema_len);
    std::istringstream out(run_python(script, {{"native.json", native}}));
    for (int64_t version : {1, 2}) {
        SCOPED_TRACE("version " + std::to_string(version));
        std::string schema_hex, payload_hex;
        ASSERT_TRUE(std::getline(out, schema_hex) && std::getline(out, payload_hex)) << out.str();
        auto bytes = [](const std::string& hex) {
            std::vector<uint8_t> b;
            // Two hex digits make one byte; the loop condition keeps substr from starting a pair
            // that has only one digit.
            for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            return b;
        };
        std::vector<uint8_t> schema = bytes(schema_hex);
        // The schema goes to the reader with a closing zero byte, which the script strips from the
        // native text and does not put back.
        schema.push_back(0);
        // A new stream for each version, so no schema or decoded field of version 1 is left when
        // version 2 is read.
        Rec35Stream s;
        // Subsubtype 0 carries the schema and 1 a key record. The schema must come first, since
        // the payload names no fields and can be decoded only with it.
        ASSERT_EQ(s.read({2, 0, schema}), 0);
        ASSERT_EQ(s.read({2, 1, bytes(payload_hex)}), 0);
        const auto* r = static_cast<rec35_sub2*>(s.drec.sub[0]);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->version, version);
        EXPECT_EQ(r->hdr.week, 2100u);
        EXPECT_EQ(r->hdr.time, 345600000u);
        // The script sent 1 << 28, so one unit is 2^-28; the system offset below, -(1 << 27), is
        // then -0.5.
        EXPECT_EQ(r->clk.clkOffset, 1.0);
        ASSERT_EQ(r->clk.system.elements, 1);
        EXPECT_EQ(rec35_items<rec35_sub2_system_t>(r->clk.system)[0].systemClockOffset, -0.5);
        ASSERT_EQ(r->pos.elements, 1);
        const auto& p = rec35_items<rec35_sub2_position_t>(r->pos)[0];
        EXPECT_EQ(p.latPos, 0.5);
        EXPECT_EQ(p.hdop, 1.0);
        ASSERT_EQ(p.svs.elements, 1);
        EXPECT_EQ(rec35_items<rec35_sub2_sv_t>(p.svs)[0].svId, 5u);
        // Version 2 sent -72 units of 1/32. Version 1 has no geoid at all, so both of its fields
        // must read 0.
        EXPECT_EQ(r->geoid.GeoidSeparation, version == 2 ? -2.25 : 0.0);
        EXPECT_EQ(r->geoid.GeoidSource, version == 2 ? 1u : 0u);
        EXPECT_EQ(r->insData.elements, 0);
        uint8_t err = 0;
        testing::internal::CaptureStdout();
        print_rec35_sub2(r, &err);
        const std::string printed = testing::internal::GetCapturedStdout();
        // The print follows the version taken from the stream, so the geoid lines appear for
        // version 2 only, although the record in memory has the fields in both cases.
        EXPECT_EQ(printed.find("geoid") != std::string::npos, version == 2);
        EXPECT_EQ(printed.find("insData"), std::string::npos);
    }
}

}  // namespace
