// datencode: reads a DAT file and encodes every record into a T01 record
// stream (mode 0) or a T0x packet stream (modes 1 to 5).
//
//   datencode [-m MODE] [-l LEVEL] [-i SECONDS] [-p SECONDS] [-r BAC] [-c] [--] SRC.dat OUT
//
// OUT is written under a temporary name and put in place only when the run
// succeeds. What the T01 format cannot hold is counted in one line at the
// end: records of a type or sub-type that has no T01 form, records 15 that
// hold no ION/UTC parameters (left out), and the values of the records
// written that their T01 form does not carry. Records written with a value
// clamped to its T01 field are counted in one line after it. Exit status: 0 done; 1
// nothing written (a usage, input or file error, said in one line on
// stderr); 2 written, but a record or the end of the run gave a status, or
// values were written clamped (each one said).
#include <malloc.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "encode/dat_dispatch.h"
#include "encode/dat_encode.h"
#include "encode/dat_reader.h"
#include "program_files.h"
#include "t01/dat_access.h"

namespace {

const char kProgram[] = "datencode";

const char kUsage[] =
    "usage: datencode [-m MODE] [-l LEVEL] [-i SECONDS] [-p SECONDS] [-r BAC] [-c] [--] SRC.dat OUT\n"
    "       datencode -h | --help\n"
    "  -m  0 Huffman-coded record stream; packets: 1 stored, 2 Huffman, 3 zlib, 4 bzip2,\n"
    "      5 bzip2 of packed records (default)\n"
    "  -l  level 0, 1 or 2: packets of 32, 256 or 512 KiB\n"
    "  -i  measurement interval in seconds (records 17 and 27; a positive one thins records)\n"
    "  -p  position interval in seconds (records 11 and 29); it thins them only beside a\n"
    "      positive -i, and alone thins nothing\n"
    "  -r  record-27 options B, A and C as three digits 0 or 1 (default 100)\n"
    "  -c  leave out what older readers do not know\n"
    "  -h, --help  this text\n"
    "  --  the arguments after it are SRC and OUT, whatever they begin with\n"
    "Records of a type or sub-type that has no T01 form, records 15 that hold no ION/UTC\n"
    "parameters, and values that a record's T01 form does not carry are counted in one line.\n"
    "A value beyond what its T01 field holds refuses its record when it is an epoch's time or\n"
    "observable or a position's coordinate, and is written clamped otherwise, counted in one\n"
    "line; either exits with 2.\n";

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

int usage_error(const std::string& what, const char* why)
{
    std::fprintf(stderr, "%s: %s: %s\n%s", kProgram, what.c_str(), why, kUsage);
    return 1;
}

// -1 when the run goes on; otherwise the exit status (the usage printed).
int parse(int argc, char** argv, Options* o)
{
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--") break;
        if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    bool options = true;  // cleared by "--": what follows is SRC and OUT
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (options && arg == "--") {
            options = false;
            continue;
        }
        if (options && arg == "-c") {
            o->compatibility = true;
            continue;
        }
        if (options && arg.size() == 2 && arg[0] == '-') {
            if (i + 1 >= argc) return usage_error(arg, "needs a value");
            const char* v = argv[++i];
            const char* why = nullptr;
            switch (arg[1]) {
            case 'm': if (!parse_int(v, 0, 5, &o->mode)) why = "modes are 0 to 5"; break;
            case 'l': if (!parse_int(v, 0, 2, &o->level)) why = "levels are 0, 1 and 2"; break;
            case 'i': if (!parse_seconds(v, &o->measurement)) why = "the interval is a number of seconds"; break;
            case 'p': if (!parse_seconds(v, &o->position)) why = "the interval is a number of seconds"; break;
            case 'r': if (!parse_flags(v, o)) why = "three digits 0 or 1 are taken"; break;
            default: why = "unknown option"; break;
            }
            if (why) return usage_error(arg, why);
            continue;
        }
        if (options && arg.size() > 1 && arg[0] == '-') return usage_error(arg, "unknown option");
        if (positional == 0) o->src = argv[i];
        else if (positional == 1) o->out = argv[i];
        else return usage_error(arg, "one SRC and one OUT are taken, no more");
        ++positional;
    }
    if (positional < 2) return usage_error(positional ? "OUT" : "SRC and OUT", "missing");
    if (!*o->src || !*o->out) return usage_error(*o->src ? "OUT" : "SRC", "empty name");
    return -1;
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

// What the T01 format cannot hold: records left out for want of a T01 form,
// by DAT type and sub-type (-1 for a type that has none); records 15 left
// out for holding no parameters; records written whose T01 form drops
// values they hold, by DAT type (how many, and the dat_uncarried bits met).
struct Uncarried {
    unsigned long records = 0;
    uint8_t bits = 0;
};
struct LeftOut {
    std::map<std::pair<int, int>, unsigned long> withoutForm;
    unsigned long placeholders = 0;
    std::map<int, Uncarried> uncarried;
    bool empty() const { return withoutForm.empty() && !placeholders && uncarried.empty(); }
};

// "1 record 15", "2 records 17".
std::string counted(unsigned long n, int type)
{
    return std::to_string(n) + (n == 1 ? " record " : " records ") + std::to_string(type);
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

// "left out: 2 records 3, 1 record 19 of sub-type 0, which have no T01 form;
// 1 record 15 that holds no ION/UTC parameters (the unfilled placeholder);
// 60 records 17: Doppler and receiver bits, which their T01 form does not
// carry", its parts in that order, each only when met.
std::string left_out_line(const LeftOut& left)
{
    std::vector<std::string> parts;
    if (!left.withoutForm.empty()) {
        std::string part;
        unsigned long total = 0;
        for (const auto& [kind, n] : left.withoutForm) {
            if (total) part += ", ";
            part += counted(n, kind.first);
            if (kind.second >= 0) part += " of sub-type " + std::to_string(kind.second);
            total += n;
        }
        parts.push_back(part + (total == 1 ? ", which has no T01 form" : ", which have no T01 form"));
    }
    if (left.placeholders == 1)
        parts.push_back("1 record 15 that holds no ION/UTC parameters (the unfilled placeholder)");
    if (left.placeholders > 1)
        parts.push_back(counted(left.placeholders, 15) + " that hold no ION/UTC parameters (unfilled placeholders)");
    static constexpr std::pair<uint8_t, const char*> kWords[] = {
        {DAT_UNCARRIED_DOPPLER, "Doppler"},
        {DAT_UNCARRIED_RX_BITS, "receiver bits"},
        {DAT_UNCARRIED_BLOCK40, "the value at satellite-block offset 40"},
        {DAT_UNCARRIED_FLAGS2, "flags-2 bits 4 to 6"},
        {DAT_UNCARRIED_EXTENSION, "signal extension bytes"},
    };
    for (const auto& [type, u] : left.uncarried) {
        std::vector<std::string> names;
        for (const auto& [bit, words] : kWords)
            if (u.bits & bit) names.push_back(words);
        const char* carry =
            u.records == 1 ? ", which its T01 form does not carry" : ", which their T01 form does not carry";
        parts.push_back(counted(u.records, type) + ": " + listed(names) + carry + (type == 27 ? " in mode 0" : ""));
    }
    std::string line = "left out: ";
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : "") + parts[i];
    return line;
}

// A field of a note of the encoder, in words.
std::string field_words(const dat_encode_field& f)
{
    return f.name ? std::string(f.name) : "at offset " + std::to_string(f.offset);
}

// Records written with fields clamped, by DAT type: how many, and which
// fields (a named field after the fields at fixed offsets).
struct Clamped {
    unsigned long records = 0;
    std::set<std::pair<int, std::string>> fields;  // (offset, or INT_MAX for a named field; words)
    bool more = false;                             // further fields the encoder did not name
};
using ClampedByType = std::map<int, Clamped>;

void count_clamped(ClampedByType& clamped, int type, const dat_encode_beyond_t& b)
{
    Clamped& c = clamped[type];
    ++c.records;
    for (uint8_t i = 0; i < b.count; ++i)
        c.fields.emplace(b.field[i].name ? INT_MAX : b.field[i].offset, field_words(b.field[i]));
    c.more = c.more || b.more;
}

// "60 records 11: fields at offset 52 and at offset 60 beyond what their T01
// fields hold; written clamped".
std::string clamped_line(const ClampedByType& clamped)
{
    std::vector<std::string> parts;
    size_t fields = 0;
    for (const auto& [type, c] : clamped) {
        std::vector<std::string> names;
        for (const auto& f : c.fields) names.push_back(f.second);
        if (c.more) names.push_back("others");
        fields += names.size();
        parts.push_back(std::to_string(c.records) + (c.records == 1 ? " record " : " records ") +
                        std::to_string(type) + (names.size() == 1 ? ": field " : ": fields ") + listed(names));
    }
    std::string line;
    for (size_t i = 0; i < parts.size(); ++i)
        line += (i == 0 ? "" : i + 1 == parts.size() ? ", and " : ", ") + parts[i];
    if (parts.size() > 1) line += ",";
    return line + (fields == 1 ? " beyond what its T01 field holds; written clamped"
                               : " beyond what their T01 fields hold; written clamped");
}

// The fields that refused a record, as the end of its report ("" for none).
std::string refused_fields(const dat_encode_beyond_t& b)
{
    if (!b.refused) return {};
    std::vector<std::string> names;
    for (uint8_t i = 0; i < b.count; ++i)
        if (b.field[i].refuses) names.push_back(field_words(b.field[i]));
    if (names.empty()) return {};
    return (names.size() == 1 ? ": field " : ": fields ") + listed(names) +
           (names.size() == 1 ? " beyond what its T01 field holds" : " beyond what their T01 fields hold");
}

// Why the encoder did not take a record of DAT `type` (-1: the end of the
// stream), in words.
std::string encoder_words(uint8_t status, int type)
{
    switch (status) {
    case 1: return "a record 25 of a sub-type the encoder does not know";
    case 3: return "longer than a T01 record or packet can be";
    case 8: return "bzip2 could not compress the packet";
    case 10: return "zlib could not compress the packet";
    case 15:
        return "a count or value beyond what its T01 record can hold, or a DAT record that does not read "
               "whole";
    default:
        return std::string(type == 35 ? "the record-35 encoder" : "the encoder") + " refused it (error " +
               std::to_string(status) + ")";
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // zlib and bzip2 take their working memory afresh for every packet: freed
    // memory stays in the heap for the next one instead of going back to the
    // system and being faulted in again (which took more time than zlib).
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
    output_install_signal_cleanup();
    Options o;
    if (const int status = parse(argc, argv, &o); status >= 0) return status;

    ProgramOutputs outs{kProgram, {}, {}};
    std::unique_ptr<char[]> srcBuffer;  // outlives the source's FILE
    long long size = 0;
    FILE* src = open_source(kProgram, o.src, srcBuffer, outs.sources, &size);
    if (!src) return 1;
    if (size == 0) {
        say(kProgram, o.src, "is empty: no DAT record");
        std::fclose(src);
        return 1;
    }
    Encoder e;
    if (!e.ready()) {
        say(kProgram, o.src, "not encoded", std::strerror(ENOMEM));
        std::fclose(src);
        return 1;
    }
    if (!outputs_create(outs, {o.out})) {
        std::fclose(src);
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
    s->outputArgument = outs.files[0].file;

    static uint8_t buffer[DAT_READ_BUFFER];
    unsigned long records = 0, statuses = 0;
    LeftOut leftOut;
    ClampedByType clamped;
    long long at = 0;  // source bytes before the next record, counted (asked only after skipped bytes)
    for (;;) {
        int16_t type = 0;
        uint8_t readStatus = 0;
        const int32_t length = datReadNextRecordIntoBuffer(buffer, sizeof buffer, &type, src, &readStatus);
        if (readStatus && !records) break;  // a DAT file begins with a record
        if (readStatus) {
            say(kProgram, o.src, "bytes after byte " + std::to_string(at) + " are not a whole DAT record; skipped");
            ++statuses;
        }
        if (length < 0) break;
        at = readStatus ? static_cast<long long>(ftello(src)) : at + length;
        ++records;
        if (const int sub = datMissingT01Form(buffer, static_cast<size_t>(length)); sub != DAT_HAS_T01_FORM) {
            ++leftOut.withoutForm[{type, sub}];
            continue;
        }
        if (datRec15HoldsNoParameters(buffer, static_cast<size_t>(length))) {
            ++leftOut.placeholders;
            continue;
        }
        uint8_t status = 0;
        const uint32_t measurements = s->measurementCount;
        processDATRecord(s, buffer, static_cast<size_t>(length), &status);
        if (!status && s->measurementCount != measurements) {
            if (const uint8_t bits = datUncarried(s, static_cast<uint8_t>(type))) {
                Uncarried& u = leftOut.uncarried[type];
                ++u.records;
                u.bits |= bits;
            }
        }
        if (status) {
            say(kProgram, o.src, "record " + std::to_string(records) + " (DAT type " + std::to_string(type) +
                                     epoch_of(s, type) + ") not encoded: " + encoder_words(status, type) +
                                     refused_fields(s->beyond));
            ++statuses;
        } else if (s->beyond.count || s->beyond.more) {
            count_clamped(clamped, type, s->beyond);
        }
        if (s->outputError) break;
    }
    const bool readError = std::ferror(src) != 0;
    const int readErrno = errno;
    std::fclose(src);
    if (readError || !records) {
        if (readError) say(kProgram, o.src, "cannot read", std::strerror(readErrno ? readErrno : EIO));
        else say(kProgram, o.src, "not a DAT file (it does not begin with a DAT record)");
        outputs_abandon(outs);
        return 1;
    }
    uint8_t status = 0;
    if (!s->outputError) finalizeDATProcessing(s, &status);
    // The problems of the run end its stderr: the line of what the format
    // cannot hold comes before them, and when it would follow the lines of
    // the records the run could not take, a last line counts those.
    const unsigned long recordProblems = statuses;
    const std::string ending = status ? "the stream could not be ended: " + encoder_words(status, -1) : "";
    if (status) ++statuses;
    if (!outputs_finish(outs)) {
        if (status) say(kProgram, o.src, ending);
        return 1;
    }
    if (!leftOut.empty()) say(kProgram, o.src, left_out_line(leftOut));
    if (status) say(kProgram, o.src, ending);
    if (!clamped.empty()) {
        say(kProgram, o.src, clamped_line(clamped));
        ++statuses;
    } else if (recordProblems && !status && !leftOut.empty()) {
        say(kProgram, o.src, std::to_string(recordProblems) + (recordProblems == 1 ? " problem" : " problems") +
                                 " in the input, said above");
    }
    return statuses ? 2 : 0;
}
