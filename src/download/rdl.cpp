// Download handle: owns the outputs and the buffers shared with the download
// core and the T01 library, feeds raw R00 records and T0x streams through the
// decoders, and finishes, renames or deletes the outputs at the end.
#include "download/rdl.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "download/dat_format.h"
#include "download/dat_writer.h"
#include "download/output_file.h"
#include "download/rdlx.h"
#include "download/reports.h"
#include "download/unpk.h"
#include "rec35/rec35_state.h"
#include "t01/bytes.h"
#include "t01/dat_access.h"
#include "t01/dat_convert.h"
#include "t01/dat_records.h"
#include "t01/fields.h"
#include "t01/huffman.h"
#include "t01/t01_expand.h"
#include "t01/t01_process.h"
#include "t01/t0x_reader.h"
#include "t01/type_maps.h"

namespace {

enum { NUM_OUTPUTS = 6, NUM_SVS = 32 };
enum { STX = 0x02, ETX = 0x03, EOT = 0x04 };

// Identity and version block handed to the download core on first use.
struct DownloadIdInfo {
    int16_t initDone;
    int16_t rxType;
    int16_t npVers, spVers;
    int16_t major, minor, sub;  // download format version
    int16_t weekFallback;
    int16_t naming;  // 1: name the DAT file after station and session
    char station[12];
    char session[12];
};

// Receiver-configuration records a host may hand over (types 7, 75, 1).
struct RxConfigRecs {
    uint8_t* rec7;
    uint8_t* rec75;
    uint8_t* rec1;
};


}  // namespace

struct RxHandleRec {
    OutputFile outputs[NUM_OUTPUTS];  // DAT, EPH, ION, MES, summary, APP
    std::vector<KeptFile> sources;    // files no output may replace
    EphInfo* ephTable;         // NUM_SVS slots, host order
    IonInfo* ionInfo;          // host order
    t01_expand_t* t01;
    uint8_t t01Used;           // a T01 record was read since t01 was last initialised
    uint32_t t01HandedOn;      // T0x records handed to a writer, over the run
    DownloadIdInfo* id;
    RxConfigRecs* rxConfig;
    AppFileInfo* app;
    std::string datExt;
    uint8_t summaryOnly;
    uint8_t scratchDat;        // the DAT file only carries records to the reports: never kept
    uint64_t rec17LeftOut[64];  // satellite-epochs of records 27 no record 17 took, by satellite type
    std::vector<std::string> failedOutputs;  // each output that could not be put in place, and its fate
};

namespace {

FILE*& out_file(RxHandle h, int kind) { return h->outputs[kind - 1].file; }
std::string& out_name(RxHandle h, int kind) { return h->outputs[kind - 1].name; }

constexpr int16_t OpenCodes[NUM_OUTPUTS] = {3, 5, 7, 9, 20, 24};
constexpr const char* OutputLabels[NUM_OUTPUTS] = {"DAT", "EPH", "ION", "MES", "SUM", "APP"};

void free_dat_slots(t01_expand_t* t)
{
    uint8_t err = 0;
    free_rec35(static_cast<rec35_t*>(t->datSlots[SLOT_REC35]), &err);
    for (void*& p : t->datSlots) {
        std::free(p);
        p = nullptr;
    }
}

// Gives every DAT slot a zeroed record of its type; false when memory ran out.
bool alloc_dat_slots(t01_expand_t* t)
{
    for (int i = 0; i < T01_DAT_SLOTS; ++i) {
        size_t n = t01_dat_slot_size(i);
        if (!n) continue;
        t->datSlots[i] = std::calloc(1, n);
        if (!t->datSlots[i]) return false;
    }
    return true;
}

void release(RxHandleRec* h)
{
    if (!h) return;
    for (OutputFile& o : h->outputs) output_abandon(o);  // outputs never finished are dropped
    if (h->t01) {
        free_dat_slots(h->t01);
        freeT01ExpandState(h->t01);
    }
    std::free(h->t01);
    std::free(h->ephTable);
    std::free(h->ionInfo);
    std::free(h->id);
    if (h->rxConfig) {
        std::free(h->rxConfig->rec7);
        std::free(h->rxConfig->rec75);
        std::free(h->rxConfig->rec1);
    }
    std::free(h->rxConfig);
    if (h->app) std::free(h->app->data);
    std::free(h->app);
    delete h;
}

void first_use(RxHandle h)
{
    if (h->id->initDone) return;
    h->id->initDone = 1;
    rdlx_InitReceiverType(h->id->rxType);
    rdlx_InitFirmwareVersion(h->id->npVers, h->id->spVers);
    rdlx_InitGPSWeekFallback(h->id->weekFallback);
}

void copy_text(char (&dst)[12], const char* src)
{
    std::memset(dst, 0, sizeof dst);
    if (src) std::strncpy(dst, src, sizeof dst - 1);
    for (char& c : dst)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

// A station name may reach a file name only when it is made of letters,
// digits, '-' and '_'.
bool safe_for_file_name(const char* s)
{
    if (!*s) return false;
    for (; *s; ++s) {
        char c = *s;
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

RdlLogFunc LogHook;

void log_line(int level, const char* text)
{
    if (LogHook) LogHook(level, text);
}

// A DAT name asked for with the placeholder extension ends as .tgd when the
// run wrote a record 27, else as .dat.
constexpr char Placeholder[] = ".tg!";
constexpr size_t PlaceholderLength = sizeof Placeholder - 1;

bool has_placeholder(const std::string& name)
{
    return name.size() >= PlaceholderLength &&
           name.compare(name.size() - PlaceholderLength, PlaceholderLength, Placeholder) == 0;
}

std::string with_extension(const std::string& name, const char* ext)
{
    return name.substr(0, name.size() - PlaceholderLength) + ext;
}

// The names an output asked for as `name` may end with (the station name of
// the naming option aside).
std::vector<std::string> final_names(const std::string& name)
{
    if (!has_placeholder(name)) return {name};
    return {with_extension(name, ".dat"), with_extension(name, ".tgd")};
}

// The other output of the run whose name, asked for or final, may be one of
// `target`'s final names; 0 when none.
int names_another_output(RxHandle h, int kind, const std::string& target)
{
    for (int k = RDL_DAT; k <= RDL_APP; ++k) {
        if (k == kind || out_name(h, k).empty()) continue;
        for (const std::string& mine : final_names(target))
            for (const std::string& theirs : final_names(out_name(h, k)))
                if (resolved_path(mine) == resolved_path(theirs)) return k;
    }
    return 0;
}

std::string also_named(int kind) { return std::string("also the name of the ") + OutputLabels[kind - 1] + " output"; }

// Puts a closed output in place under `target`. An output that ended empty
// is dropped; one whose writing failed is dropped and gives code 15; one
// whose target is a source or another output of the run, or cannot be
// renamed, keeps its temporary name and gives the kind's open code.
int16_t place_output(RxHandle h, int kind, std::string target)  // a copy: dropping an output clears its name
{
    OutputFile& out = h->outputs[kind - 1];
    std::string why;
    if (is_kept_file(h->sources, target))
        why = "a source of the run";
    else if (const int other = names_another_output(h, kind, target))
        why = also_named(other);
    if (!why.empty()) output_note_failure(target, 0, why.c_str());
    const output_placing placing = output_place(out, target, !why.empty());
    std::string line = std::string("gavrel17:  ") + OutputLabels[kind - 1];
    if (placing == OUTPUT_PLACED || placing == OUTPUT_EMPTY) {
        line += ": " + target + (placing == OUTPUT_PLACED ? " written" : " not written, nothing to put in it");
        log_line(1, line.c_str());
        return 0;
    }
    const OutputFailure failure = output_last_failure();
    const std::string reason = output_last_reason();
    if (placing == OUTPUT_FAILED) {
        // The failure was met while writing the temporary: it now concerns
        // the name the output would have taken, which stays as it was.
        output_note_failure(target, failure.os_error, "not written, any earlier file of that name kept");
        line += " not written (" + std::string(output_last_error()) + ")";
        log_line(1, line.c_str());
        h->failedOutputs.push_back(target + " not written (" + reason + ")");
        return 15;
    }
    line += " left as " + out.name + " (" + output_last_error() + ")";
    log_line(1, line.c_str());
    const std::string kept = (failure.why.empty() ? "" : failure.why + "; ") + "output left as " + out.name;
    output_note_failure(target, failure.os_error, kept.c_str());
    h->failedOutputs.push_back(target + " left as " + out.name + " (" + reason + ")");
    return OpenCodes[kind - 1];
}

// Closes and places an output that keeps the name it was opened with.
int16_t finish_output(RxHandle h, int kind, bool* io_failed)
{
    if (!output_close(h->outputs[kind - 1])) *io_failed = true;
    return place_output(h, kind, out_name(h, kind));
}

// Finishes the DAT file: message records, then its final name. Returns the
// code of the message-record update, or the DAT open code when the file
// could not take its name.
int16_t finish_dat(RxHandle h)
{
    FILE* dat = out_file(h, RDL_DAT);
    int16_t rc = 0;
    unpk_flush();
    // Epochs still open at the end of the input are written, not dropped; a
    // sequence warning here is no failure of the finishing step.
    // The DAT file is written at its end (its one update in place returns
    // there), so its position is its size.
    if (std::ftell(dat) > 0) rdlx_FlushOpenEpochs();
    rdlx_WriteBinaryChannelRecords();
    if (h->rxConfig->rec7 && h->rxConfig->rec75) {
        rdlx_UpdateTrackingFlags(h->rxConfig->rec7);
        rdlx_UpdateMultiPathFlags(h->rxConfig->rec75);
    }
    rdlx_VerifyStationId(h->id->station);
    rdlx_VerifySessionId(h->id->session);
    // A DAT file that holds nothing has no message records to update.
    if (std::ftell(dat) > 0) rc = rdlx_UpdateBinaryMessageRecords(dat, h->id->station, h->id->session);
    std::fflush(dat);
    if (!output_close(h->outputs[RDL_DAT - 1]) && !rc) rc = 15;

    if (h->summaryOnly || h->scratchDat) {
        // No DAT file was asked for: a failure is said of the folder its
        // records passed through, never of the placeholder name.
        if (rc == 15) {
            const std::string name = out_name(h, RDL_DAT);
            const size_t cut = name.find_last_of('/');
            const std::string folder = cut == std::string::npos ? "./" : name.substr(0, cut + 1);
            output_note_failure(folder, output_last_failure().os_error,
                                "the records pass through a temporary file in this folder, which could not be "
                                "written whole");
        }
        output_abandon(h->outputs[RDL_DAT - 1]);
        return rc;
    }
    // The final name: station and session with the naming option, then the
    // placeholder extension made .tgd or .dat.
    std::string target = out_name(h, RDL_DAT);
    const char* station = rdlx_GetRec16Sub3StationName();
    if (h->id->naming == 1 && station && *station) {
        if (safe_for_file_name(station)) {
            size_t cut = target.find_last_of('/');
            if (cut == std::string::npos) cut = target.find_last_of('\\');
            std::string dir = cut == std::string::npos ? std::string() : target.substr(0, cut + 1);
            target = dir + station + h->id->session + h->datExt;
        } else {
            log_line(2, "gavrel17:  station name not usable in a file name, DAT file keeps its name");
        }
    }
    if (has_placeholder(target)) target = with_extension(target, rdlx_GetFileHasRec27() ? ".tgd" : ".dat");
    if (int16_t placed = place_output(h, RDL_DAT, target)) rc = placed;
    return rc;
}

// Writes an output's bytes; false when they were not all written.
bool write_all(FILE* f, const void* data, size_t n) { return std::fwrite(data, 1, n, f) == n; }

}  // namespace

void rdl_SetLogging(RdlLogFunc func) { LogHook = func; }

std::string rdl_ShownName(const std::string& name)
{
    return has_placeholder(name) ? with_extension(name, ".dat") : name;
}

int16_t rdl_BeginDownload(RxHandle* handle)
{
    *handle = nullptr;
    RxHandleRec* h = new (std::nothrow) RxHandleRec{};
    if (!h) {
        rdlx_SetFileHasRec27(0);
        return 1;
    }
    HuffmanInit();
    initT01Lib();
    h->ephTable = static_cast<EphInfo*>(std::calloc(NUM_SVS, sizeof(EphInfo)));
    h->ionInfo = static_cast<IonInfo*>(std::calloc(1, sizeof(IonInfo)));
    h->t01 = static_cast<t01_expand_t*>(std::calloc(1, sizeof(t01_expand_t)));
    h->id = static_cast<DownloadIdInfo*>(std::calloc(1, sizeof(DownloadIdInfo)));
    h->rxConfig = static_cast<RxConfigRecs*>(std::calloc(1, sizeof(RxConfigRecs)));
    h->app = static_cast<AppFileInfo*>(std::calloc(1, sizeof(AppFileInfo)));
    bool ok = h->ephTable && h->ionInfo && h->t01 && h->id && h->rxConfig && h->app;
    if (ok) {
        initZeroedT01ExpandState(h->t01);  // calloc gave it zeroed
        ok = alloc_dat_slots(h->t01);
    }
    if (!ok) {
        release(h);
        rdlx_SetFileHasRec27(0);
        return 1;
    }
    rdlx_SetT01InitInfo(h->t01);
    h->id->major = 3;
    h->id->minor = 11;
    h->id->sub = 1;
    rdlx_InitDownload();
    rdlx_InitEphemeris(reinterpret_cast<uint8_t*>(h->ephTable));
    rdlx_InitIonUTC(reinterpret_cast<uint8_t*>(h->ionInfo));
    rdlx_InitDownloadVersion(h->id->major, h->id->minor, h->id->sub);
    rdlx_InitAppFile(h->app);
    rdlx_SetFileHasRec27(0);
    *handle = h;
    return 0;
}

int16_t rdl_SetupFile(RxHandle handle, int kind, const char* name)
{
    if (!handle) return 2;
    if (kind < RDL_DAT || kind > RDL_APP) return 0;
    const int16_t code = OpenCodes[kind - 1];
    if (!name || !*name) return code;
    // An output may not take the name of a source or of another output.
    if (is_kept_file(handle->sources, name)) {
        output_note_failure(rdl_ShownName(name), 0, "a source of the run");
        return code;
    }
    if (const int other = names_another_output(handle, kind, name)) {
        output_note_failure(rdl_ShownName(name), 0, also_named(other).c_str());
        return code;
    }
    if (!output_create(handle->outputs[kind - 1], name, kind == RDL_DAT, kind == RDL_DAT)) {
        const OutputFailure failure = output_last_failure();  // said with the name the file would take
        output_note_failure(rdl_ShownName(failure.file), failure.os_error,
                            failure.why.empty() ? nullptr : failure.why.c_str());
        return code;
    }
    return 0;
}

int16_t rdl_SetupScratchDat(RxHandle handle, const char* name)
{
    if (!handle) return 2;
    if (!name || !*name || !output_create(handle->outputs[RDL_DAT - 1], name, true, true)) {
        const OutputFailure failure = output_last_failure();
        output_note_failure(failure.file.empty() ? std::string(name ? name : "") : failure.file, failure.os_error,
                            failure.why.empty() ? nullptr : failure.why.c_str());
        return OpenCodes[RDL_DAT - 1];
    }
    handle->scratchDat = 1;
    return 0;
}

bool rdl_HasIonUtcBlock(RxHandle handle)
{
    if (!handle) return false;
    uint8_t block[ION_INFO_SIZE];
    ion_info_to_le(*handle->ionInfo, block);
    for (int i = 0; i < ION_FILE_SIZE; ++i)
        if (block[i]) return true;
    return false;
}

void rdl_GetRec17LeftOut(RxHandle handle, uint64_t counts[RDL_SYSTEMS])
{
    for (int s = 0; s < RDL_SYSTEMS; ++s) counts[s] = 0;
    if (!handle) return;
    for (uint8_t type = 0; type < 64; ++type) {
        const uint8_t system = map_RT_SatType_to_coreBuild_sat_type(type);
        counts[system < RDL_SYSTEMS ? system : RDL_SYSTEMS - 1] += handle->rec17LeftOut[type];
    }
}

void rdl_AddSourceFile(RxHandle handle, const char* name)
{
    if (handle && name) keep_file(handle->sources, name);
}

void rdl_AbandonOutputs(RxHandle handle)
{
    if (!handle) return;
    for (OutputFile& o : handle->outputs) output_abandon(o);
}

void rdl_SetAltNamingStrategy(RxHandle handle, int16_t value) { handle->id->naming = value; }
void rdl_SetSummaryOnly(RxHandle handle, int16_t value) { handle->summaryOnly = value ? 1 : 0; }
void rdl_SetDftObsExt(RxHandle handle, const char* ext) { handle->datExt = ext ? ext : ""; }
void rdl_SetReceiverType(RxHandle handle, int16_t type) { handle->id->rxType = type; }

void rdl_SetFirmwareVersion(RxHandle handle, int16_t np_version, int16_t sp_version)
{
    handle->id->npVers = np_version;
    handle->id->spVers = sp_version;
}

void rdl_SetSourceReceiver(RxHandle handle, int16_t type, int16_t np_version, int16_t sp_version)
{
    rdl_SetReceiverType(handle, type);
    rdl_SetFirmwareVersion(handle, np_version, sp_version);
    handle->id->initDone = 0;
}

void rdl_SetWeekToUseIfMissing(RxHandle handle, int16_t week) { handle->id->weekFallback = week; }

void rdl_SetSoftwareVersion(RxHandle handle, int16_t major, int16_t minor, int16_t sub)
{
    handle->id->major = major;
    handle->id->minor = minor;
    handle->id->sub = sub;
}

void rdl_SetStationSessionId(RxHandle handle, const char* station, const char* session)
{
    copy_text(handle->id->station, station);
    copy_text(handle->id->session, session);
}

int16_t rdl_SetRxConfigRecs(RxHandle handle, const uint8_t* record, uint16_t size, int type)
{
    uint8_t** slot = type == 7 ? &handle->rxConfig->rec7
                   : type == 75 ? &handle->rxConfig->rec75
                   : type == 1 ? &handle->rxConfig->rec1
                               : nullptr;
    if (!slot) return 0;
    // The flag updates read fixed bytes of these records: keep at least 256
    // bytes, zero past the record's own.
    uint8_t* copy = static_cast<uint8_t*>(std::calloc(size > 256 ? size : 256, 1));
    if (!copy) return 1;
    if (size) std::memcpy(copy, record, size);
    std::free(*slot);
    *slot = copy;
    return 0;
}

int16_t rdl_LoadDefaultEphInfo(RxHandle handle, int sv, const uint8_t block[333])
{
    if (!handle) return 2;
    if (sv < 1 || sv > NUM_SVS) return 0;
    eph_info_from_raw(&handle->ephTable[sv - 1], block);
    return 0;
}

int16_t rdl_LoadDefaultIonInfo(RxHandle handle, const uint8_t block[117])
{
    if (!handle) return 2;
    ion_info_from_raw(handle->ionInfo, block);
    return 0;
}

void rdl_BeginNewDownloadStream() { rdlx_BeginNewDownloadStream(); }

int16_t rdl_BeginNewT01Stream(RxHandle handle)
{
    if (!handle) return 2;
    t01_expand_t* t = handle->t01;
    // A state no record has gone through since it was initialised is as a
    // new stream needs it: not cleared a second time.
    bool ok = true;
    if (handle->t01Used) {
        free_dat_slots(t);
        freeT01ExpandState(t);
        initT01ExpandState(t);
        ok = alloc_dat_slots(t);
        handle->t01Used = ok ? 0 : 1;
    }
    rdlx_SetT01InitInfo(t);
    return ok ? 0 : 1;
}

void rdl_ExpectT01Packets(RxHandle handle)
{
    if (handle) t0x_expect_packets(handle->t01);
}

int16_t rdl_DecodeRxRecord(RxHandle handle, const uint8_t* record, size_t size)
{
    if (!handle) return 2;
    first_use(handle);
    if (size < 1) return 11;
    if (record[0] == EOT) return -1;
    if (record[0] != STX) return 11;
    FILE* dat = out_file(handle, RDL_DAT);
    if (!dat) return 4;
    if (size < 4) return 12;
    const size_t len = rdlx_GetRawRxRecordLength(record);
    if (len < 4 || len > size) return 12;
    if (!rdlx_PossibleToCheckCheckSum(record[2])) {
        // Compressed measurement types carry the sum of the record they expand to.
    } else {
        uint16_t sum = 0;
        generate_U16_checksum(&sum, record, static_cast<uint16_t>(len - 3));
        uint16_t carried = static_cast<uint16_t>(record[len - 3] << 8 | record[len - 2]);
        if (sum != carried) return 13;
        if (record[len - 1] != ETX) return 12;
    }
    int16_t rc = rdlx_ProcessNextRecord(dat, record, len);
    if (rdlx_GetWriteError()) return 15;
    return rc;
}

// DAT types that decoded T01 records are written as.
static bool is_t01_dat_type(int16_t t)
{
    switch (t) {
    case 5: case 11: case 17: case 25: case 26: case 27: case 28: case 29: case 32: case 33: case 40: case 98: case 99:
        return true;
    default:
        return false;
    }
}

// Counts the satellites of a record 27 that its record 17 (holding `kept`
// GPS satellites) left out, by system: every satellite of another system,
// and the GPS satellites beyond those kept.
static void count_rec17_left_out(RxHandle handle, const dat_rec27_t* rec27, int kept)
{
    const int n = g17::r27_nsv(rec27);
    for (int s = 0; s < n; ++s) {
        const uint8_t type = g17::r27_sv(rec27, s)[g17::R27S_TYPE];
        if (type == 0 && kept > 0) {
            --kept;
            continue;
        }
        ++handle->rec17LeftOut[type & 0x3F];  // by system when the line is written
    }
}

// Writes one decoded T01 record: records 27 and 29 follow the record-17 usage.
static int16_t write_t01_record(RxHandle handle, FILE* dat, int16_t dat_type)
{
    void* const* slots = handle->t01->datSlots;
    auto* header = static_cast<dat_header_t*>(slots[SLOT_HEADER]);
    if (dat_type != 27 && dat_type != 29) {
        rdlx_SetT01RecordType(dat_type);
        return rdlx_ProcessNextT01Record(dat, dat_type, header, slots[dat_slot_of(dat_type)]);
    }
    const int16_t usage = rdlx_GetRec17Usage();
    const uint8_t* body = dat_type == 27 ? static_cast<const dat_rec27_t*>(slots[SLOT_REC27])->body
                                         : static_cast<const dat_rec29_t*>(slots[SLOT_REC29])->body;
    const int weekAt = dat_type == 27 ? int{g17::R27_WEEK} : int{g17::R29_WEEK};
    note_data_week(g17::dat_u2(body + weekAt));
    if (dat_type == 29) report_note_position(*static_cast<const dat_rec29_t*>(slots[SLOT_REC29]));
    int16_t rc = 0;
    if (usage != 1) {
        rdlx_SetT01RecordType(dat_type);
        rc = rdlx_ProcessNextT01Record(dat, dat_type, header, slots[dat_slot_of(dat_type)]);
        if (dat_type == 27) rdlx_SetFileHasRec27(1);
    }
    if (usage == 1 || usage == 2) {
        const int16_t to = dat_type == 27 ? 17 : 11;
        int len = dat_type == 27
            ? datT01ConvertRec27toRec17(header, static_cast<const dat_rec27_t*>(slots[SLOT_REC27]),
                                        static_cast<dat_rec17_t*>(slots[SLOT_REC17]), rdlx_GetL2CodePreference())
            : datT01ConvertRec29toRec11(header, static_cast<const dat_rec29_t*>(slots[SLOT_REC29]),
                                        static_cast<dat_rec11_t*>(slots[SLOT_REC11]));
        if (len > 0) {
            rdlx_SetT01RecordType(to);
            rc = rdlx_ProcessNextT01Record(dat, to, header, slots[dat_slot_of(to)]);
        }
        if (usage == 1 && dat_type == 27) {
            const auto* rec17 = static_cast<const dat_rec17_t*>(slots[SLOT_REC17]);
            count_rec17_left_out(handle, static_cast<const dat_rec27_t*>(slots[SLOT_REC27]),
                                 len > 0 ? rec17->nsv : 0);
        }
    }
    return rc;
}

// T01 record 19 of the compact event sub-types 9 to 12: the raw-record path
// does not know them, so the decoded DAT record 19 (sub-type 7) is written.
static bool is_t01_event_rec19(const t01_expand_t* t, int16_t dat_type)
{
    const auto* header = static_cast<const dat_header_t*>(t->datSlots[SLOT_HEADER]);
    const t01_record_buf_t& raw = t->rawRecord;
    return dat_type == 19 && header && header->sub_or_length_hi == 7 && raw.count > 3 && raw.buf[3] >= 9 &&
           raw.buf[3] <= 12;
}

int16_t rdl_DecodeT01Bytes(RxHandle handle, FILE* source, int16_t type)
{
    if (!handle) return 2;
    first_use(handle);
    FILE* dat = out_file(handle, RDL_DAT);
    if (!dat) return 4;
    t01_expand_t* t = handle->t01;
    handle->t01Used = 1;
    uint8_t status = 0;
    int rec = type == 2 ? getT00Record(t, source, &status) : getT01Record(t, source, &status);
    // A record delivered after resynchronisation is converted all the same;
    // the damage before it is reported once the record is written.
    const bool resynced = rec > 0 && status == T01_RESYNCED;
    if (rec <= 0 || (status && !resynced)) {
        if (rec == 0 && status == 0) return 0;
        return (status == T01_END_OF_INPUT || status == T01_HUFFMAN_END) ? 0 : 30;
    }
    rdlx_SetT01RecordCount(rdlx_GetT01RecordCount() + 1);
    int16_t dat_type = -1;
    uint8_t pstatus = 0;
    int result = processT01Record(t, static_cast<uint8_t>(rec), &dat_type, &pstatus);
    const bool raw_path = !is_t01_dat_type(dat_type) && t->lastRecordType != 35 && t->rawRecord.count > 2 &&
                          !su_isCompressedT01Record(t->rawRecord.buf[2]);
    // A record that decodes into nothing to write is not counted.
    if (!pstatus && (result > 0 || raw_path)) ++handle->t01HandedOn;
    int16_t rc = 0;
    if (pstatus) {
        rc = 30;  // refused by the dispatcher: skipped, never written
    } else if (result > 0 && is_t01_dat_type(dat_type)) {
        rc = write_t01_record(handle, dat, dat_type);
    } else if (result > 0 && is_t01_event_rec19(t, dat_type)) {
        rdlx_SetT01RecordType(19);
        rc = download_t01_rec19(static_cast<const dat_header_t*>(t->datSlots[SLOT_HEADER]),
                                static_cast<const dat_rec19_t*>(t->datSlots[SLOT_REC19]));
    } else if (raw_path) {
        // Everything else goes through the raw-record path in its receiver
        // form. A record of a DAT type written above that gave no DAT record
        // (it does not parse, or decimation dropped it) and a compact record
        // are not parsed a second time there; a joined record 35 has no raw
        // form left: it is decoded (or dropped as a schema record) and counted.
        const t01_record_buf_t& raw = t->rawRecord;
        rdlx_SetT01RecordType(raw.count > 2 ? raw.buf[2] : 0);
        rc = rdlx_ProcessNextRecord(dat, raw.buf, raw.count);
    }
    if (rdlx_GetWriteError()) return 15;
    if (rc == 0 && rdlx_GetQuickSummary()) return 32;
    if (rc == 0 && resynced) return 30;
    return rc;
}

uint32_t rdl_GetT01RecCount() { return rdlx_GetT01RecordCount(); }
uint32_t rdl_GetT01HandedOnCount(RxHandle handle) { return handle ? handle->t01HandedOn : 0; }
uint8_t rdl_GetT01RecType() { return static_cast<uint8_t>(rdlx_GetT01RecordType()); }

long long rdl_GetT01InputPosition(RxHandle handle) { return handle ? getT0xInputPosition(handle->t01) : 0; }
long long rdl_GetT01Progress(RxHandle handle) { return handle ? getT0xProgress(handle->t01) : 0; }
uint32_t rdl_GetT01SkippedDeltas(RxHandle handle, long long* lossAt)
{
    *lossAt = -1;
    return handle ? getT0xSkippedDeltas(handle->t01, lossAt) : 0;
}
unsigned long long rdl_GetT01SkippedBytes(RxHandle handle) { return handle ? getT0xSkippedBytes(handle->t01) : 0; }
int rdl_AtEndOfT01Input(RxHandle handle) { return handle ? getT0xAtEnd(handle->t01) : 1; }
int rdl_GetT01InputCut(RxHandle handle) { return handle ? getT0xCutAtEnd(handle->t01) : 0; }

int16_t rdl_EndDownload(RxHandle* handle)
{
    if (!handle || !*handle) return 2;
    RxHandle h = *handle;
    HuffmanClose();
    freeT01Lib();
    int16_t result = 0;
    bool io_failed = false;
    auto step = [&](int16_t code) {
        if (code) result = code;  // a later success never erases an earlier code
    };

    if (out_file(h, RDL_DAT)) step(finish_dat(h));

    if (FILE* eph = out_file(h, RDL_EPH)) {
        static const uint8_t head[4] = {0x74, 0x00, 0x00, 0x03};
        uint8_t slot[EPH_INFO_SIZE];
        bool ok = write_all(eph, head, sizeof head);
        for (int sv = 0; sv < NUM_SVS && ok; ++sv) {
            eph_info_to_le(h->ephTable[sv], slot);
            ok = write_all(eph, slot, sizeof slot);
        }
        if (!ok) io_failed = true;
        step(finish_output(h, RDL_EPH, &io_failed));
    }
    if (FILE* ion = out_file(h, RDL_ION)) {
        // A block no source filled is no data: the file stays empty and is
        // not put in place.
        uint8_t block[ION_INFO_SIZE];
        ion_info_to_le(*h->ionInfo, block);
        if (rdl_HasIonUtcBlock(h) && !write_all(ion, block, ION_FILE_SIZE)) io_failed = true;
        step(finish_output(h, RDL_ION, &io_failed));
    }
    if (FILE* mes = out_file(h, RDL_MES)) {
        rdlx_VerifyStationId(h->id->station);
        rdlx_VerifySessionId(h->id->session);
        step(rdlx_WriteMessageFile(mes, h->id->station, h->id->session));
        step(finish_output(h, RDL_MES, &io_failed));
    }
    if (FILE* app = out_file(h, RDL_APP)) {
        if (h->app->state == 1)
            step(WriteAppFile(h->app->data, h->app->total, app));
        else
            step(h->app->state == 0 ? 27 : 26);
        step(finish_output(h, RDL_APP, &io_failed));
    }
    if (FILE* sum = out_file(h, RDL_SUM)) {
        rdlx_VerifyStationId(h->id->station);
        rdlx_VerifySessionId(h->id->session);
        step(rdlx_WriteSummaryFile(sum, h->id->station, h->id->session));
        step(finish_output(h, RDL_SUM, &io_failed));
    }
    if (!result && io_failed) result = 15;
    // The last failure names the file of the run's line; every other output
    // that failed is said after it.
    if (h->failedOutputs.size() > 1) {
        const OutputFailure last = output_last_failure();
        std::string why = last.why;
        for (size_t i = 0; i + 1 < h->failedOutputs.size(); ++i) why += "; also " + h->failedOutputs[i];
        output_note_failure(last.file, last.os_error, why.c_str());
    }
    release(h);
    *handle = nullptr;
    return result;
}

void rdl_FreeHandle(RxHandle* handle)
{
    if (!handle) return;
    release(*handle);
    *handle = nullptr;
}

const char* rdlx_GetT01LibVersion()
{
    static char text[128];
    getT01LibVersion(text);
    return text;
}
