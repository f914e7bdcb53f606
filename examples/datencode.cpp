// datencode: reads a DAT file and encodes every record into a T01 record
// stream (mode 0) or a T0x packet stream (modes 1 to 5).
//
//   datencode [-m MODE] [-l LEVEL] [-i SECONDS] [-p SECONDS] [-r BAC] [-c] SRC.dat OUT
//
// Exit status: 0 done; 1 usage or file error; 2 a record or the end of the
// run gave a status (each one printed).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "encode/dat_dispatch.h"
#include "encode/dat_encode.h"
#include "encode/dat_reader.h"
#include "t01/dat_access.h"

namespace {

void usage()
{
    std::puts("usage: datencode [-m MODE] [-l LEVEL] [-i SECONDS] [-p SECONDS] [-r BAC] [-c] SRC.dat OUT\n"
              "  -m  0 Huffman-coded record stream; packets: 1 stored, 2 Huffman, 3 zlib, 4 bzip2,\n"
              "      5 bzip2 of packed records (default)\n"
              "  -l  level 0, 1 or 2: packets of 32, 256 or 512 KiB\n"
              "  -i  measurement interval in seconds (records 17 and 27; a positive one thins records)\n"
              "  -p  position interval in seconds (records 11 and 29)\n"
              "  -r  record-27 options B, A and C as three digits 0 or 1 (default 100)\n"
              "  -c  leave out what older readers do not know");
}

struct Options {
    int mode = ENCODE_BZIP2_PACKED;
    int level = 0;
    float measurement = 0, position = 0;
    uint8_t b = 1, a = 0, c = 0;
    bool compatibility = false;
    const char* src = nullptr;
    const char* out = nullptr;
};

bool parse_int(const char* text, int low, int high, int* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!*text || *end || v < low || v > high) return false;
    *out = static_cast<int>(v);
    return true;
}

bool parse_seconds(const char* text, float* out)
{
    char* end = nullptr;
    const float v = std::strtof(text, &end);
    if (!*text || *end || !(v >= 0) || v > 1e6f) return false;
    *out = v;
    return true;
}

bool parse_flags(const char* text, Options* o)
{
    if (std::strlen(text) != 3) return false;
    for (int i = 0; i < 3; ++i)
        if (text[i] != '0' && text[i] != '1') return false;
    o->b = text[0] == '1';
    o->a = text[1] == '1';
    o->c = text[2] == '1';
    return true;
}

bool parse(int argc, char** argv, Options* o)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-c") {
            o->compatibility = true;
            continue;
        }
        if (arg.size() == 2 && arg[0] == '-') {
            if (i + 1 >= argc) return false;
            const char* v = argv[++i];
            bool ok;
            switch (arg[1]) {
            case 'm': ok = parse_int(v, 0, 5, &o->mode); break;
            case 'l': ok = parse_int(v, 0, 2, &o->level); break;
            case 'i': ok = parse_seconds(v, &o->measurement); break;
            case 'p': ok = parse_seconds(v, &o->position); break;
            case 'r': ok = parse_flags(v, o); break;
            default: ok = false; break;
            }
            if (!ok) return false;
            continue;
        }
        if (arg.size() > 1 && arg[0] == '-') return false;
        if (positional == 0) o->src = argv[i];
        else if (positional == 1) o->out = argv[i];
        ++positional;
    }
    return positional == 2;
}

// The encoder state with one DAT record structure per slot.
struct Encoder {
    dat_encode_t* s = static_cast<dat_encode_t*>(std::calloc(1, sizeof(dat_encode_t)));
    Encoder()
    {
        if (!s) return;
        initDATEncodeState(s);
        for (int i = 0; i < T01_DAT_SLOTS; ++i)
            if (i != SLOT_REC35 && dat_slot_record_size(i)) s->datSlots[i] = std::calloc(1, dat_slot_record_size(i));
    }
    ~Encoder()
    {
        if (!s) return;
        for (void* slot : s->datSlots) std::free(slot);
        freeDATEncodeState(s);
        std::free(s);
    }
    bool ready() const
    {
        if (!s) return false;
        for (int i = 0; i < T01_DAT_SLOTS; ++i)
            if (i != SLOT_REC35 && dat_slot_record_size(i) && !s->datSlots[i]) return false;
        return true;
    }
};

// The epoch of a measurement or position record, for the report of one the
// encoder refused: ", week W, time of week T s", or ", time of week T s"
// where the record has no week; empty for other records.
std::string epoch_of(const dat_encode_t* s, int type)
{
    const void* rec = type >= 0 ? s->datSlots[dat_slot_of(type)] : nullptr;
    if (!rec) return {};
    char text[64];
    switch (type) {
    case 11:
        std::snprintf(text, sizeof text, ", time of week %.3f s", static_cast<const dat_rec11_t*>(rec)->time_ms / 1000.0);
        return text;
    case 17:
        std::snprintf(text, sizeof text, ", time of week %.3f s", static_cast<const dat_rec17_t*>(rec)->time_ms / 1000.0);
        return text;
    case 27: {
        const uint8_t* d = static_cast<const dat_rec27_t*>(rec)->body;
        std::snprintf(text, sizeof text, ", week %u, time of week %.3f s", g17::dat_u2(d + g17::R27_WEEK),
                      g17::dat_r8(d + g17::R27_TIME) / 1000.0);
        return text;
    }
    case 29: {
        const uint8_t* d = static_cast<const dat_rec29_t*>(rec)->body;
        std::snprintf(text, sizeof text, ", week %u, time of week %.3f s", g17::dat_u2(d + g17::R29_WEEK),
                      g17::dat_u4(d + g17::R29_TIME) / 1000.0);
        return text;
    }
    default: return {};
    }
}

}  // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        usage();
        return 1;
    }
    FILE* src = std::fopen(o.src, "rb");
    if (!src) {
        std::printf("datencode: cannot open %s\n", o.src);
        return 1;
    }
    FILE* out = std::fopen(o.out, "wb");
    if (!out) {
        std::printf("datencode: cannot create %s\n", o.out);
        std::fclose(src);
        return 1;
    }
    Encoder e;
    if (!e.ready()) {
        std::puts("datencode: out of memory");
        std::fclose(src);
        std::fclose(out);
        return 1;
    }
    dat_encode_t* s = e.s;
    s->compressionMode = static_cast<uint8_t>(o.mode);
    s->level = static_cast<uint8_t>(o.level);
    s->measurementInterval = o.measurement;
    s->positionInterval = o.position;
    s->rec27OptionB = o.b;
    s->rec27OptionA = o.a;
    s->rec27OptionC = o.c;
    s->compatibility = o.compatibility ? 1 : 0;
    s->outputArgument = out;

    static uint8_t buffer[DAT_READ_BUFFER];
    unsigned long records = 0, statuses = 0;
    for (;;) {
        int16_t type = 0;
        uint8_t readStatus = 0;
        const long at = std::ftell(src);
        const int32_t length = datReadNextRecordIntoBuffer(buffer, sizeof buffer, &type, src, &readStatus);
        if (readStatus) {
            std::printf("datencode: status %d reading %s after offset %ld\n", readStatus, o.src, at);
            ++statuses;
        }
        if (length < 0) break;
        ++records;
        uint8_t status = 0;
        processDATRecord(s, buffer, static_cast<size_t>(length), &status);
        if (status) {
            std::printf("datencode: status %d encoding record %lu (DAT type %d%s)\n", status, records, type,
                        epoch_of(s, type).c_str());
            ++statuses;
        }
    }
    uint8_t status = 0;
    finalizeDATProcessing(s, &status);
    if (status) {
        std::printf("datencode: status %d ending the stream\n", status);
        ++statuses;
    }
    const bool readError = std::ferror(src) != 0;
    std::fclose(src);
    const bool closeError = std::fclose(out) != 0;
    const bool writeError = s->outputError || closeError;
    if (readError || writeError) {
        std::printf("datencode: %s failed\n", readError ? "reading the DAT file" : "writing the output");
        return 1;
    }
    return statuses ? 2 : 0;
}
