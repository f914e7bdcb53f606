// The conversion run: outputs, the file loop over the sources, the R00 and
// T0x record loops with resynchronisation, and the result-code bookkeeping.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "download/output_file.h"
#include "download/rdl.h"
#include "download/rdlx.h"
#include "driver/driver.h"
#include "t01/key_wait.h"
#include "t01/t01_expand.h"
#include "t01/t0x_reader.h"

namespace {

enum { STX = 0x02, ETX = 0x03, EOT = 0x04, EPH_BLOCK = 333, ION_BLOCK = 117 };
// Longest raw record (a one-byte length plus 256 for types 74, 75 and 117),
// and the bytes of the window an R00 source is read through (64 KiB reads
// and the part of a record left before them).
// Reads of the window end on a multiple of R00_ALIGN (stdio's block).
enum { MAX_R00_REC = 511, R00_WINDOW = 68 * 1024, R00_ALIGN = 4096 };
static_assert(R00_WINDOW - R00_ALIGN >= MAX_R00_REC, "an aligned fill still holds the longest record");

// Run state shared by the loops of one conversion.
struct RunState {
    uint32_t R00RecCount = 0;
    uint32_t CheckSumErrCount = 0;
    uint32_t TotalLostBytes = 0;
    long long R00EndFilePos = 0;   // size of the current source
    long long R00FilePos = 0;      // position at the top of the current pass
    long long T01ProgressPrv = -1; // T0x reader's progress at the top of the previous failing pass
    long long R00EndRecPos = 0;    // end of the current record
    long long R00StartT01Rec = 0;  // position logged for T0x records
    int16_t code = 0;
    int16_t remembered = 0;
    int stall = 0, lastStall = 0;
    bool fixup = false;    // resynchronisation for the current source
    int sourcesRead = 0;   // sources whose header blocks or records were read
    uint8_t abort = 0;
    RxHandle handle = nullptr;
    // What was skipped in the current source, for the line of result 29.
    std::string source;        // the current source's name
    bool r00 = false;          // the current source is read as an R00 file
    bool finishing = false;    // the code came from finishing the outputs, not from a source
    uint32_t damaged = 0;      // damaged records (or packets) skipped
    int16_t damagedCode = 0;   // the code of the last of them
    std::string cut;           // where the source ended inside a record, packet or block
    std::vector<std::pair<std::string, std::string>> skipped;  // per source: what was skipped
    std::string refusal;       // why the run's source was refused (code 18 or 33)
    uint32_t handedOnBefore = 0;  // records of the run before the current source (T0x: handed on; R00: decoded)
    uint32_t leadingDamage = 0;   // damaged records of the current source before its first good one
    bool scratchDat = false;      // records of T0x sources are read for the reports into a DAT file not kept
};

// A source open for reading. It keeps stdio's own small buffer: its readers
// ask for 64 KiB at a time, which stdio then reads straight into their
// windows instead of copying out of a larger buffer of its own.
struct SourceFile {
    FILE* f = nullptr;
    ~SourceFile()
    {
        if (f) std::fclose(f);
    }
};

long long tell(FILE* f) { return static_cast<long long>(ftello(f)); }
void seek(FILE* f, long long pos) { fseeko(f, static_cast<off_t>(pos), SEEK_SET); }

// The records of an R00 source, read through a window of the file: a record
// is decoded where it lies in the window, and the position is counted, never
// asked of the file.
struct R00Reader {
    FILE* f = nullptr;
    std::unique_ptr<uint8_t[]> window;  // R00_WINDOW bytes
    size_t at = 0, end = 0;             // the bytes not yet taken: window[at, end)
    long long pos = 0;                  // file position of window[at]
};

// Makes the next n (at most R00_WINDOW - R00_ALIGN) bytes readable from the
// window's `at`; returns how many are (fewer only at the end of the file).
// Pointers into the window are invalid after it.
size_t r00_fill(R00Reader& r, size_t n)
{
    if (r.end - r.at < n) {
        std::memmove(r.window.get(), r.window.get() + r.at, r.end - r.at);
        r.end -= r.at;
        r.at = 0;
        // The read ends on a multiple of R00_ALIGN in the file: stdio then
        // reads it whole into the window, with no second read of a block of
        // its own for the tail.
        size_t want = R00_WINDOW - r.end;
        const auto after = static_cast<unsigned long long>(r.pos) + r.end + want;
        want -= static_cast<size_t>(after % R00_ALIGN);
        r.end += std::fread(r.window.get() + r.end, 1, want, r.f);
    }
    return r.end - r.at < n ? r.end - r.at : n;
}

const uint8_t* r00_next(const R00Reader& r) { return r.window.get() + r.at; }

void r00_take(R00Reader& r, size_t n)
{
    r.at += n;
    r.pos += static_cast<long long>(n);
}

// Reading goes on at `pos`.
void r00_restart(R00Reader& r, long long pos)
{
    seek(r.f, pos);
    r.at = r.end = 0;
    r.pos = pos;
}

void progress(RunState& rs, int percent)
{
    if (ProgressFunc) ProgressFunc(&rs.abort, percent, 0, nullptr);
}

int percent_of(long long pos, long long size)
{
    if (size <= 0) return 0;
    long long p = pos * 100 / size;
    return p < 0 ? 0 : (p > 100 ? 100 : static_cast<int>(p));
}

// percent_of for a loop over one source: the positions that give the last
// percentage are kept, so the division is made only when it changes.
struct PercentSteps {
    long long size = -1;
    long long lo = 0, hi = 0;  // positions [lo, hi) give `percent`
    int percent = 0;
};

int percent_step(PercentSteps& s, long long pos, long long size)
{
    if (size == s.size && pos >= s.lo && pos < s.hi) return s.percent;
    const int p = percent_of(pos, size);
    s.size = size;
    s.percent = p;
    s.lo = s.hi = 0;
    // p·size <= 100·pos < (p+1)·size, for the percentages below 100.
    if (size > 0 && pos >= 0 && p < 100) {
        s.lo = (p * size + 99) / 100;
        s.hi = ((p + 1) * size + 99) / 100;
    }
    return p;
}

void set_code(RunState& rs, int16_t code)
{
    rs.code = code;
    if (code) rs.remembered = code;
}

// Records the current source has given so far.
uint32_t source_records(const RunState& rs)
{
    return (rs.r00 ? rs.R00RecCount : rdl_GetT01HandedOnCount(rs.handle)) - rs.handedOnBefore;
}

// A damaged record (or packet) of the current source is skipped.
void note_damage(RunState& rs, int16_t code)
{
    ++rs.damaged;
    rs.damagedCode = code;
    if (source_records(rs) == 0) ++rs.leadingDamage;
}

// The source ended inside a record, packet or header block: what came before
// is kept, the loss is reported and remembered as a skipped error.
void note_cut(RunState& rs, const char* what)
{
    LogMessage(125, -1, what, static_cast<long long>(rs.R00EndFilePos));
    rs.cut = std::string("input ends inside a ") + what + " at byte " + std::to_string(rs.R00EndFilePos);
    if (!rs.remembered) rs.remembered = 29;
}

// Level-3 dump of a problem record (as far as it was read, `rec` in the
// window) and of the next 256 bytes of the file; the reader stands after the
// record, at R00EndRecPos, and stays there.
void problem_dump(R00Reader& rd, const uint8_t* rec, size_t have)
{
    if (Verbose < 3) return;
    for (size_t i = 0; i < have; ++i) LogMessage(112, -1, static_cast<int>(i), rec[i]);
    const size_t n = r00_fill(rd, 256);
    const uint8_t* next = r00_next(rd);
    LogMessage(100, -1);
    LogMessage(113, -1);
    LogMessage(100, -1);
    for (size_t i = 0; i < n; ++i) LogMessage(112, -1, static_cast<int>(i), next[i]);
    LogMessage(100, -1);
}

bool record_type_may_start(int type)
{
    return (type >= 0 && type <= 21) || type == 101 || type == 102 || type == 117;
}

// Searches byte by byte after *pos for the next record that decodes; on
// success *pos is its start and the reader stands after it. The window
// holds a whole record at every candidate but the last few of the file, so a
// long damaged stretch costs one pass over the bytes.
int16_t R00RecordSearch(R00Reader& rd, long long* pos, uint32_t* checksum_errors, RxHandle handle)
{
    int16_t result = 23;
    r00_restart(rd, *pos + 1);
    for (size_t n; (n = r00_fill(rd, MAX_R00_REC)) > 0; r00_take(rd, 1)) {
        const uint8_t* p = r00_next(rd);
        if (p[0] != STX) continue;
        if (n < 3) return result;  // no room for a head before the end
        int type = p[2];
        uint16_t len = rdlx_GetRawRxRecordLength(p);
        if (len <= 3 || !record_type_may_start(type)) continue;
        if (len > n) continue;  // incomplete candidate: look further
        if (p[len - 1] != ETX) continue;
        int16_t rc = rdl_DecodeRxRecord(handle, p, len);
        if (rc == 0) {
            *pos = rd.pos;
            r00_take(rd, len);
            return 0;
        }
        if (rc == 13) ++*checksum_errors;
        result = rc;
    }
    return result;
}

void log_record(const RunState& rs, int type, long long pos)
{
    if (Verbose < 2) return;
    if (DoesRecordHaveTimeTag(type))
        LogMessage(122, -1, type, static_cast<unsigned>(pos), get_last_tag());
    else
        LogMessage(110, -1, type, static_cast<unsigned>(pos));
    (void)rs;
}

// Resynchronisation after a damaged R00 record. Returns false when the loop ends.
bool resync(RunState& rs, R00Reader& rd)
{
    LogMessage(114, -1, static_cast<unsigned>(rs.R00FilePos));
    rs.R00EndRecPos = rs.R00FilePos;
    int16_t rc = R00RecordSearch(rd, &rs.R00FilePos, &rs.CheckSumErrCount, rs.handle);
    if (rc) {
        set_code(rs, rc);
        return false;
    }
    LogMessage(115, -1, static_cast<unsigned>(rs.R00EndRecPos));
    LogMessage(116, -1, static_cast<unsigned>(rs.R00FilePos));
    LogMessage(117, -1, static_cast<unsigned long>(rs.R00FilePos - rs.R00EndRecPos));
    LogMessage(100, -1);
    rs.TotalLostBytes += static_cast<uint32_t>(rs.R00FilePos - rs.R00EndRecPos);
    ++rs.R00RecCount;
    return true;
}

// One pass of the R00 record loop; false when the loop ends.
bool r00_pass(RunState& rs, R00Reader& rd)
{
    const size_t head = r00_fill(rd, 3);
    const uint8_t* buf = r00_next(rd);
    if (head < 3) {  // end of file, or a record head cut short (a last EOT is no record)
        if (head > 0 && buf[0] != EOT) note_cut(rs, "record");
        return false;
    }
    uint16_t len = rdlx_GetRawRxRecordLength(buf);
    if (buf[0] == STX && len > 3) {
        if (r00_fill(rd, len) < len) {
            note_cut(rs, "record");
            return false;
        }
        buf = r00_next(rd);
        r00_take(rd, len);
        rs.R00EndRecPos = rd.pos;
        int16_t rc = rdl_DecodeRxRecord(rs.handle, buf, len);
        if (rc == 0) {
            ++rs.R00RecCount;
            log_record(rs, buf[2], rs.R00FilePos);
            return true;
        }
        rs.remembered = rc;
        LogMessage(119, 2, static_cast<int>(rc));
        LogMessage(111, -1, static_cast<unsigned>(rs.R00FilePos));
        problem_dump(rd, buf, len);
        if (rc == 13 && IgnoreChecksumErr) {
            ++rs.CheckSumErrCount;
            rs.TotalLostBytes += len;
            return true;
        }
        if (rc == 15 || !rs.fixup) {
            rs.code = rc;
            return false;
        }
        note_damage(rs, rc);
        if (rc == 19) return true;
        return resync(rs, rd);
    }
    rs.remembered = 11;
    if (!rs.fixup) {
        rs.code = 11;
        return false;
    }
    note_damage(rs, 11);
    LogMessage(119, 2, 11);
    LogMessage(111, -1, static_cast<unsigned>(rs.R00FilePos));
    r00_take(rd, 3);
    rs.R00EndRecPos = rd.pos;
    problem_dump(rd, buf, 3);
    return resync(rs, rd);
}

// One pass of the T0x record loop; false when the loop ends.
bool t0x_pass(RunState& rs, FILE* src, int16_t type)
{
    const long long progress = rdl_GetT01Progress(rs.handle);
    int16_t rc = rdl_DecodeT01Bytes(rs.handle, src, type);
    if (rc == 13 && IgnoreChecksumErr) {
        if (!rs.remembered) rs.remembered = 13;
        rc = 0;
        ++rs.CheckSumErrCount;
    }
    if (rc == 32) {
        if (const char* line = rdlx_GetQuickSummary()) WriteStdout(line, false);
        rs.code = 32;
        return false;
    }
    if (rc) {
        // Stall guard: twelve failing passes in a row that consumed neither
        // input, nor records of a decoded packet, nor bytes a packet search
        // passed over end the run with that failure's code; a reader that
        // moves on is never stopped, however many losses it meets.
        if (rs.lastStall == rs.stall)
            rs.stall = 0;
        else
            rs.lastStall = rs.stall;
        if (progress == rs.T01ProgressPrv && ++rs.stall > 10) {
            rs.code = rc;
            return false;
        }
        rs.T01ProgressPrv = progress;
        if (!rs.remembered) rs.remembered = rc;
        note_damage(rs, rc);
        return !rdl_AtEndOfT01Input(rs.handle);
    }
    uint32_t count = rdl_GetT01RecCount();
    if (count > rs.R00RecCount) {
        rs.R00RecCount = count;
        log_record(rs, rdl_GetT01RecType(), rs.R00StartT01Rec);
        rs.R00StartT01Rec = rs.R00FilePos;
    }
    return !rdl_AtEndOfT01Input(rs.handle);
}

void record_loop(RunState& rs, FILE* src, int16_t type)
{
    R00Reader rd;
    rd.f = src;
    if (type == FILE_R00) {
        rd.window = std::make_unique_for_overwrite<uint8_t[]>(R00_WINDOW);
        rd.pos = tell(src);
    }
    PercentSteps steps;
    while (rs.code == 0 && !rs.abort && !std::ferror(stdout)) {
        rs.R00FilePos = type == FILE_R00 ? rd.pos : rdl_GetT01InputPosition(rs.handle);
        progress(rs, percent_step(steps, rs.R00FilePos, rs.R00EndFilePos));
        if (rs.abort) break;
        bool go_on = type == FILE_R00 ? r00_pass(rs, rd) : t0x_pass(rs, src, type);
        if (!go_on) break;
    }
}

struct Output {
    int kind;
    int16_t open_code;
    int log_id;
};
constexpr Output Outputs[] = {
    {RDL_DAT, 3, 103}, {RDL_EPH, 5, 104}, {RDL_ION, 7, 105}, {RDL_MES, 9, 106}, {RDL_APP, 24, 107}, {RDL_SUM, 20, 108},
};

bool requested(int kind)
{
    switch (kind) {
    case RDL_DAT: return DATRequest;
    case RDL_EPH: return EPHRequest;
    case RDL_ION: return IONRequest;
    case RDL_MES: return MESRequest;
    case RDL_APP: return APPRequest;
    case RDL_SUM: return SUMRequest;
    }
    return false;
}

std::string output_name(int kind)
{
    std::string base = DstName.substr(0, DstName.size() - DstExt.size());
    switch (kind) {
    case RDL_DAT: return base + DftObsExt;
    case RDL_EPH: return base + ".eph";
    case RDL_ION: return base + ".ion";
    case RDL_MES: return base + ".mes";
    case RDL_APP: return base + ".cfg";
    case RDL_SUM: return SUMFileSpecified ? SUMFileName : base + ".txt";
    }
    return std::string();
}

// The EPH, ION, MES, APP and summary outputs of a T0x source come from its
// records, which are read into a DAT file: without -d that file is a
// temporary removed at the end.
bool reports_need_records()
{
    if (DATRequest || !(EPHRequest || IONRequest || MESRequest || APPRequest || SUMRequest)) return false;
    for (int i = 0; i < MAX_SOURCES && !SrcName[i].name.empty(); ++i)
        if ((ForcedFileType ? ForcedFileType : SrcName[i].type) != FILE_R00) return true;
    return false;
}

void open_outputs(RunState& rs)
{
    for (const Output& o : Outputs) {
        if (rs.code) return;
        if (!requested(o.kind)) continue;
        std::string name = output_name(o.kind);
        int16_t rc;
        if (name.empty() || name.size() > MAX_NAME) {
            rc = o.open_code;
            output_note_failure(name, name.empty() ? ENOENT : ENAMETOOLONG, nullptr);
        } else
            rc = rdl_SetupFile(rs.handle, o.kind, name.c_str());
        set_code(rs, rc);
        if (rc) return;
        if (o.kind == RDL_DAT) rdlx_SetFilteredRecords(RecFilters);
        LogMessage(o.log_id, -1, rdl_ShownName(name).c_str());
    }
    // After the outputs asked for, so that their own failures are said first.
    if (rs.code == 0 && reports_need_records()) {
        set_code(rs, rdl_SetupScratchDat(rs.handle, output_name(RDL_DAT).c_str()));
        if (rs.code) return;
        rdlx_SetFilteredRecords(RecFilters);
        rs.scratchDat = true;
    }
}

// Reads the 32 ephemeris blocks and the ionosphere/UTC block of an R00
// source; only the first source's blocks are kept. A block the file ends in
// is reported and used as zeros, like the blocks after it.
void read_initial_blocks(RunState& rs, FILE* src, bool first, bool eph, bool ion)
{
    uint8_t block[EPH_BLOCK];
    bool cut = false;
    auto read_block = [&](bool present, size_t size) {
        std::memset(block, 0, sizeof block);
        if (!present || cut) return;
        if (std::fread(block, 1, size, src) == size) return;
        std::memset(block, 0, sizeof block);
        note_cut(rs, "header block");
        cut = true;
    };
    for (int sv = 1; sv <= 32; ++sv) {
        read_block(eph, EPH_BLOCK);
        if (first) rdl_LoadDefaultEphInfo(rs.handle, sv, block);
    }
    read_block(ion, ION_BLOCK);
    if (first) rdl_LoadDefaultIonInfo(rs.handle, block);
}

// Why a source forced to a kind it is not is refused, by the forced kind.
constexpr const char* NotKind[] = {"", "not an R00 file", "not a T00 file", "not a T01 file", "not a T02 file"};

// A source is refused unread when forced by -t to a kind whose reader cannot
// take what its opening bytes show: an R00 ident block, or a T00 tag record,
// forced to any other kind, and a T02 header packet forced to R00. The T0x
// reader tells packets from records itself, so a T02 stream forced to T00 or
// T01, and a stream whose opening shows nothing (probed T01) forced to T02,
// are read as what they are. A stream whose opening shows nothing may also be
// an R00 or T00 stream without its opening: forced to R00 or T00 it is read
// as forced and judged by its records.
bool forced_to_other_kind(int16_t probed)
{
    if (!ForcedFileType || ForcedFileType == probed) return false;
    if (probed == FILE_T02) return ForcedFileType == FILE_R00;
    return probed != FILE_T01;
}

// Record errors that end the R00 loop, beside failures of the outputs.
bool record_error(int16_t code)
{
    return code == 11 || code == 12 || code == 13 || code == 14 || code == 19 || code == 23 || code == 30;
}

// A T0x source is no receiver stream when not one of its records decodes
// into something, or when it opens with a hundred damaged records and such
// records stay lost among a hundredfold of damaged ones: a record without a
// check of its own (record 38) lets a few records of any file pass as valid,
// while a receiver's stream opens with records and is mostly whole.
bool no_receiver_stream(uint32_t records, uint32_t damaged, uint32_t leading)
{
    return records == 0 || (leading >= 100 && damaged / 100 >= records);
}

// Ends the run with 18 when a T0x source is no receiver stream (a file of
// another kind taken for T01, which has no header to tell it, or a source
// forced to a kind it is not, R00 included) or a T00 or T02 stream without a
// record. Such a source is not counted as read, so a run of them alone
// writes nothing.
void refuse_recordless(RunState& rs, int16_t type, int16_t probed, uint32_t records)
{
    // A T00 or T02 stream read as what its opening showed is one, however damaged.
    const bool shown = type == probed && type != FILE_T01;
    if (shown ? records > 0 : !no_receiver_stream(records, rs.damaged, rs.leadingDamage)) return;
    set_code(rs, 18);
    if (shown)
        rs.refusal = rs.cut.empty() ? "no records" : "no records, " + rs.cut;
    else if (ForcedFileType)
        rs.refusal = NotKind[ForcedFileType];
    else
        rs.refusal = "not an R00, T00, T01 or T02 file";
    --rs.sourcesRead;
}

// Adds what the current source lost to the run's list of skipped data.
void note_skipped(RunState& rs, uint32_t checksum_errors, uint32_t lost_bytes)
{
    std::string what;
    auto add = [&](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
    auto count = [](uint32_t n, const char* one, const char* more) { return std::to_string(n) + (n == 1 ? one : more); };
    if (checksum_errors) add(count(checksum_errors, " record", " records") + " with bad checksums");
    if (rs.damaged) {
        char meaning[128];
        add(count(rs.damaged, " damaged record", " damaged records") + " skipped (" +
            GetErrorString(rs.damagedCode, meaning, sizeof meaning) + ")");
    }
    if (lost_bytes) add(count(lost_bytes, " byte", " bytes") + " lost");
    if (const unsigned long long searched = rdl_GetT01SkippedBytes(rs.handle)) {
        add(t0x_skipped_bytes_words(searched));
        if (!rs.remembered) rs.remembered = 29;
    }
    // Where the first loss began, with the delta records it cost.
    long long lossAt = -1;
    const uint32_t deltas = rdl_GetT01SkippedDeltas(rs.handle, &lossAt);
    if (deltas)
        add(t01_key_wait_words(deltas, lossAt));
    else if (lossAt >= 0)
        add("damage begins at byte " + std::to_string(lossAt));
    if (lossAt >= 0 && !rs.remembered) rs.remembered = 29;
    if (!rs.cut.empty()) add(rs.cut);
    if (!what.empty()) rs.skipped.emplace_back(rs.source, what);
}

void convert_source(RunState& rs, int index, int16_t& last_probe)
{
    const SourceSlot& slot = SrcName[index];
    LogMessage(109, -1, slot.name.c_str());
    rs.source = slot.name;
    rs.damaged = 0;
    rs.cut.clear();
    const uint32_t checksum_errors = rs.CheckSumErrCount, lost_bytes = rs.TotalLostBytes;
    SourceFile source;
    source.f = OpenSourceFile(slot.name);
    FILE* src = source.f;
    if (!src) {
        set_code(rs, 17);
        return;
    }
    fseeko(src, 0, SEEK_END);
    rs.R00EndFilePos = tell(src);
    seek(src, 0);
    if (rs.R00EndFilePos == 0 || forced_to_other_kind(slot.type)) {
        set_code(rs, 18);
        rs.refusal = rs.R00EndFilePos == 0 ? "the file is empty" : NotKind[ForcedFileType];
        return;
    }
    rs.R00StartT01Rec = 0;
    rs.T01ProgressPrv = -1;
    rs.stall = rs.lastStall = 0;

    // Every source is read with the settings of the command line and its own
    // kind: T0x sources always resynchronise, R00 sources only with -f.
    const int16_t type = ForcedFileType ? ForcedFileType : slot.type;
    rs.r00 = type == FILE_R00;
    rs.fixup = Fixup || type != FILE_R00;
    const bool hdr = slot.hasHDR && !ExcludeHDR;
    bool eph = hdr && slot.hasEPH && !ExcludeEPH;
    bool ion = hdr && slot.hasION && !ExcludeION;
    uint8_t header[17] = {};
    if (rs.code == 0 && hdr) {
        set_code(rs, GetPackedFileHeader(src, header, &last_probe));
        if (last_probe == PROBE_T00 || last_probe == PROBE_T02) {
            eph = ion = false;
            seek(src, 0);
        }
    }
    if (last_probe == PROBE_T02 && getT01LibVersionNumber() < 8) {
        LogMessage(124, -1);
        set_code(rs, 31);
    }
    rdl_BeginNewDownloadStream();
    rdl_BeginNewT01Stream(rs.handle);
    // A source probed as T02 is read as packets whatever its first bytes
    // show: a damaged opening is skipped up to its first packet.
    if (slot.type == FILE_T02 && type != FILE_R00) rdl_ExpectT01Packets(rs.handle);

    const bool first = index == 0;
    auto le16 = [&](int at) { return static_cast<int16_t>(header[at] | header[at + 1] << 8); };
    const int16_t rxType = le16(0);
    const int16_t npVers = UserEnteredNPVers ? UserEnteredNPVers : le16(2);
    const int16_t spVers = UserEnteredSPVers ? UserEnteredSPVers : le16(4);
    if (first && rs.code == 0) {
        rdl_SetReceiverType(rs.handle, rxType);
        rdl_SetFirmwareVersion(rs.handle, npVers, spVers);
        std::string base = GetFileBase(DstName);
        std::string station = base.substr(0, 4);
        std::string session = base.size() > 4 ? base.substr(4, 4) : std::string();
        rdl_SetStationSessionId(rs.handle, station.c_str(), session.c_str());
        rdl_SetWeekToUseIfMissing(rs.handle, UserEnteredGPSWeek);
    }
    // An R00 source is decoded with the receiver type and firmware of its own
    // header, whatever an earlier source left: a T0x source has no header and
    // its records may name another receiver.
    if (rs.code == 0 && type == FILE_R00 && hdr) rdl_SetSourceReceiver(rs.handle, rxType, npVers, spVers);
    if (rs.code == 0) ++rs.sourcesRead;
    if (rs.code == 0 && type == FILE_R00) read_initial_blocks(rs, src, first, eph, ion);

    progress(rs, 0);
    rs.handedOnBefore = rs.r00 ? rs.R00RecCount : rdl_GetT01HandedOnCount(rs.handle);
    rs.leadingDamage = 0;
    // Records are read for the DAT file, and from a T0x source for the reports.
    const bool reads = DATRequest || (rs.scratchDat && type != FILE_R00);
    if (reads) record_loop(rs, src, type);
    if (reads && type != FILE_R00 && rs.code == 0 && !rs.abort && rdl_AtEndOfT01Input(rs.handle)) {
        const int cut = rdl_GetT01InputCut(rs.handle);
        if (cut) note_cut(rs, cut == T0X_CUT_PACKET ? "packet" : "record");
    }
    // Judged by its records: a T0x source that was read to its end, and a
    // source forced to R00 whose opening showed nothing, also when a damaged
    // record ended its loop.
    const bool judged = rs.r00 ? type != slot.type && (rs.code == 0 || record_error(rs.code)) : rs.code == 0;
    if (reads && judged && !rs.abort) refuse_recordless(rs, type, slot.type, source_records(rs));

    if (!rs.abort && rs.code == 0) progress(rs, 100);
    if (type != FILE_R00) rs.R00RecCount = rdl_GetT01RecCount();
    note_skipped(rs, rs.CheckSumErrCount - checksum_errors, rs.TotalLostBytes - lost_bytes);
}

// The file a failing run names in its last line, and the reason.
void describe_failure(const RunState& rs)
{
    FailFile.clear();
    FailReason.clear();
    switch (rs.code) {
    case 0:
    case 1:
    case 2:
    case 28:
        return;
    case 17:
        if (!SrcLeftOut.empty()) {
            DescribeSourceFailure();
        } else {
            FailFile = rs.source;
            FailReason = "could not be opened";
        }
        return;
    case 29: {
        // One source: it is the file; several: each names its own.
        bool one = true;
        for (const auto& [source, what] : rs.skipped) one = one && source == rs.skipped.front().first;
        if (one && !rs.skipped.empty()) FailFile = rs.skipped.front().first;
        for (const auto& [source, what] : rs.skipped)
            FailReason += (FailReason.empty() ? "" : "; ") + (one ? what : source + ": " + what);
        if (!SrcLeftOut.empty() && FailReason.empty()) DescribeSourceFailure();
        return;
    }
    case 18:
    case RESULT_NOTHING_WRITTEN:
        FailFile = rs.source;
        FailReason = rs.refusal;
        return;
    case 26:
    case 27:
        FailFile = output_name(RDL_APP);
        return;
    }
    // A code of an output (opening, writing, placing): the layer's last failure.
    const OutputFailure& failure = output_last_failure();
    const bool output_code = rs.code == 15 || rs.code == 20 || rs.code == 21 || (rs.code >= 3 && rs.code <= 10) ||
                             rs.code == 24 || rs.code == 25;
    if (output_code) {
        if (!failure.file.empty() || failure.os_error || !failure.why.empty()) {
            FailFile = failure.file;
            FailReason = output_last_reason();
        }
        return;
    }
    // The DAT file's message records were not where they belong.
    if (rs.finishing) {
        if (rs.code == 16) FailFile = rdl_ShownName(output_name(RDL_DAT));
        return;
    }
    // A failure in a source: the R00 record it met, by its own offset; in a
    // T0x stream, where reading stood (a record of a packet lies before it).
    FailFile = rs.source;
    if (rs.code == 18 || rs.code == 31) return;
    FailReason = (rs.r00 ? "in the record at byte " : "reading stopped at byte ") + std::to_string(rs.R00FilePos);
}

// Problem lines of the download handle, filtered by the verbosity.
void handle_log(int level, const char* text)
{
    if (LoggingFunc && Verbose >= level) LoggingFunc(level, text, nullptr);
}

// Codes of an output that could not be opened, written or put in place.
bool is_placing_code(int16_t code)
{
    return code == 3 || code == 5 || code == 7 || code == 9 || code == 15 || code == 20 || code == 24;
}

constexpr char NoIonBlock[] = "no source holds an ION/UTC block";

// The notes of a run whose outputs are about to be finished: satellites the
// DAT file's records 17 have no form for, and an ION file without a block.
// Returns true when the ION file was the only output asked and stays empty.
bool note_outputs(const RunState& rs)
{
    if (DATRequest && !QuickSummary) {
        static const char* const kSystem[RDL_SYSTEMS] = {"GPS", "SBAS", "GLONASS", "Galileo",
                                                         "QZSS", "BeiDou", "other-system"};
        uint64_t counts[RDL_SYSTEMS];
        rdl_GetRec17LeftOut(rs.handle, counts);
        std::string words;
        uint64_t total = 0;
        for (int s = 0; s < RDL_SYSTEMS; ++s) {
            if (!counts[s]) continue;
            words += (words.empty() ? "" : ", ") + std::to_string(counts[s]) + " " + kSystem[s];
            total += counts[s];
        }
        if (total) {
            // One source is named; several, by the DAT file they went into.
            const bool one = SrcName[1].name.empty();
            RunNotes.push_back((one ? SrcName[0].name : rdl_ShownName(output_name(RDL_DAT))) + ": left out: " +
                               words + (total == 1 ? " satellite-epoch" : " satellite-epochs") +
                               " of observations, which record 17 has no form for; -g keeps them in records 27");
        }
    }
    if (!IONRequest || rdl_HasIonUtcBlock(rs.handle)) return false;
    RunNotes.push_back(rdl_ShownName(output_name(RDL_ION)) + ": not written: " + NoIonBlock);
    return !(DATRequest || EPHRequest || MESRequest || APPRequest || SUMRequest || QuickSummary);
}

}  // namespace

int16_t DoGavrel17()
{
    RunState rs;
    RunNotes.clear();
    output_clear_failure();
    FailFile.clear();
    FailReason.clear();
    rdl_SetLogging(handle_log);
    LogMessage(102, -1, ProgramVersion);
    LogMessage(123, -1, rdlx_GetT01LibVersion());

    rdlx_SetSerialFixupRx(ReceiverSerialFixup);
    rdlx_SetRec17Usage(UseRec17);
    rdlx_SetL2CodePreference(L2CodePreference);
    rdlx_SetExtendedRec17Usage(UseExtendedRec17);
    rdlx_SetQuickSummary(QuickSummary);

    set_code(rs, rdl_BeginDownload(&rs.handle));
    if (rs.handle) {
        rdl_SetAltNamingStrategy(rs.handle, AltNamingStrategy);
        rdl_SetSummaryOnly(rs.handle, QuickSummary);
        rdl_SetDftObsExt(rs.handle, DftObsExt.c_str());
        for (int i = 0; i < MAX_SOURCES && !SrcName[i].name.empty(); ++i)
            rdl_AddSourceFile(rs.handle, SrcName[i].name.c_str());
        for (const std::string& list : ListFiles) rdl_AddSourceFile(rs.handle, list.c_str());
    }
    open_outputs(rs);

    int16_t last_probe = PROBE_NONE;
    for (int i = 0; i < MAX_SOURCES && rs.code == 0 && !rs.abort && !SrcName[i].name.empty() && !std::ferror(stdout);
         ++i)
        convert_source(rs, i, last_probe);

    // Standard output takes the -v lines and the quick summary: a run whose
    // lines could not all be written there (a pipe closed early) fails as on
    // a full disk, before any output is put in place. The reason is the errno
    // of the first write that failed, not what a later flush leaves there.
    errno = 0;
    if (std::fflush(stdout) != 0 && !StdoutErrno) StdoutErrno = errno ? errno : EIO;
    const bool stdout_lost = !rs.abort && (StdoutErrno || std::ferror(stdout));
    if (stdout_lost) {
        output_note_failure("standard output", StdoutErrno ? StdoutErrno : EIO, "no output written, earlier files kept");
        set_code(rs, 15);
    }
    std::string alsoOutput;  // an output a failed run could not put in place, in words
    bool ionOnlyEmpty = false;
    if (rs.handle) {
        // A run that failed before it read any source, or whose standard
        // output failed, puts nothing in place: its outputs are dropped and
        // older files of their names stay.
        const bool abandoned = rs.code && (rs.sourcesRead == 0 || stdout_lost);
        if (abandoned) rdl_AbandonOutputs(rs.handle);
        if (!abandoned && !rs.abort) ionOnlyEmpty = note_outputs(rs);
        const int16_t before = rs.code;
        int16_t rc = rdl_EndDownload(&rs.handle);
        if (rs.code == 0 && rc) {
            rs.code = rc;
            rs.finishing = true;
        }
        // A run that already failed still says where an output it could not
        // put in place was left (a temporary name), after its own reason.
        if (before && is_placing_code(rc)) alsoOutput = output_last_error();
    }
    if (rs.abort)
        rs.code = 28;
    else if (rs.code == 0 && !SrcLeftOut.empty())
        rs.code = SrcLeftOut.back().code;  // a named source was left out
    else if (rs.code == 0 && rs.remembered)
        rs.code = 29;
    else if (rs.code == 0 && ionOnlyEmpty) {
        // Only the ION file was asked, and no source gave its block.
        rs.code = RESULT_NOTHING_WRITTEN;
        rs.source = rdl_ShownName(output_name(RDL_ION));
        rs.refusal = NoIonBlock;
        RunNotes.clear();
    } else if (rs.code == 0 && QuickSummary && !(EPHRequest || IONRequest || MESRequest || APPRequest || SUMRequest)) {
        // Only the quick summary was asked, and no source gave it.
        rs.code = RESULT_NOTHING_WRITTEN;
        rs.source.clear();
        rs.refusal = "no quick summary: no T00, T01 or T02 source holds a serial-number record";
    }

    LogMessage(118, -1, static_cast<unsigned long>(rs.R00RecCount));
    LogMessage(119, 1, static_cast<int>(rs.code));
    if (rs.CheckSumErrCount > 0) LogMessage(120, -1, static_cast<unsigned long>(rs.CheckSumErrCount));
    if (rs.TotalLostBytes > 0) LogMessage(121, -1, static_cast<unsigned long>(rs.TotalLostBytes));
    if (rs.code && Verbose >= 2) DisplayErrorString(rs.code);
    describe_failure(rs);
    if (!alsoOutput.empty()) FailReason += (FailReason.empty() ? "also " : "; also ") + alsoOutput;
    return rs.code;
}
