// Download handle interface: how the command-line driver runs one download
// conversion (outputs, R00 header blocks, record decoding, finishing).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

struct RxHandleRec;
typedef RxHandleRec* RxHandle;

enum rdl_output_kind { RDL_DAT = 1, RDL_EPH = 2, RDL_ION = 3, RDL_MES = 4, RDL_SUM = 5, RDL_APP = 6 };

int16_t rdl_BeginDownload(RxHandle* handle);
// Creates output `kind` for `name`: written under a temporary name beside it
// and renamed to it (or, for the DAT file, to its final name) when the
// download ends with something in it. A name that is a source of the run or
// another output's name is refused with the kind's open code.
int16_t rdl_SetupFile(RxHandle handle, int kind, const char* name);
// An output name as the user will look for it: a DAT name with the
// placeholder extension is shown as the .dat file it becomes (.tgd when the
// run writes a record 27).
std::string rdl_ShownName(const std::string& name);
// Opens the DAT file of a run that reads records for its other outputs (EPH,
// ION, MES, APP, summary) without asking for a DAT file: a temporary beside
// `name`, removed when the download ends. 3 when it cannot be created.
int16_t rdl_SetupScratchDat(RxHandle handle, const char* name);
// True when a source filled the ION/UTC block (an R00 header block or a
// record 15); an ION output without one is left empty and not put in place.
bool rdl_HasIonUtcBlock(RxHandle handle);
// Satellite-epochs of records 27 that the records 17 written in their place
// (the default record-17 usage) left out, by system: GPS, SBAS, GLONASS,
// Galileo, QZSS, BeiDou, other.
enum { RDL_SYSTEMS = 7 };
void rdl_GetRec17LeftOut(RxHandle handle, uint64_t counts[RDL_SYSTEMS]);
// Names a source of the run: no output is renamed onto it.
void rdl_AddSourceFile(RxHandle handle, const char* name);
// Drops every output not yet finished; older files of their names stay.
void rdl_AbandonOutputs(RxHandle handle);
void rdl_SetAltNamingStrategy(RxHandle handle, int16_t value);
void rdl_SetSummaryOnly(RxHandle handle, int16_t value);
void rdl_SetDftObsExt(RxHandle handle, const char* ext);
void rdl_SetReceiverType(RxHandle handle, int16_t type);
void rdl_SetFirmwareVersion(RxHandle handle, int16_t np_version, int16_t sp_version);
// The receiver of the source that begins (from its own receiver header): the
// download core takes its type and firmware with the source's first record,
// in place of what earlier sources left.
void rdl_SetSourceReceiver(RxHandle handle, int16_t type, int16_t np_version, int16_t sp_version);
void rdl_SetWeekToUseIfMissing(RxHandle handle, int16_t week);
void rdl_SetSoftwareVersion(RxHandle handle, int16_t major, int16_t minor, int16_t sub);
void rdl_SetStationSessionId(RxHandle handle, const char* station, const char* session);
int16_t rdl_SetRxConfigRecs(RxHandle handle, const uint8_t* record, uint16_t size, int type);
int16_t rdl_LoadDefaultEphInfo(RxHandle handle, int sv, const uint8_t block[333]);
int16_t rdl_LoadDefaultIonInfo(RxHandle handle, const uint8_t block[117]);
void rdl_BeginNewDownloadStream();
int16_t rdl_BeginNewT01Stream(RxHandle handle);
// The T0x stream begun is a packet stream (its opening was probed so): an
// opening without a header packet is damage, and its first packet is
// searched for (t0x_expect_packets).
void rdl_ExpectT01Packets(RxHandle handle);
// Checks and converts one raw R00 record of `size` bytes (the frame as read).
int16_t rdl_DecodeRxRecord(RxHandle handle, const uint8_t* record, size_t size);
// Reads and converts the next T0x record from `source`; type 2 T00, 3 T01, 4 T02.
int16_t rdl_DecodeT01Bytes(RxHandle handle, FILE* source, int16_t type);
uint32_t rdl_GetT01RecCount();
// T0x records of the run that decoded into something and were handed on
// (written, or taken by the raw-record path or the record-35 layer).
uint32_t rdl_GetT01HandedOnCount(RxHandle handle);
uint8_t rdl_GetT01RecType();
int16_t rdl_EndDownload(RxHandle* handle);
void rdl_FreeHandle(RxHandle* handle);
const char* rdlx_GetT01LibVersion();

// Problem lines of the handle (level, text) go to this hook when installed.
typedef void (*RdlLogFunc)(int level, const char* text);
void rdl_SetLogging(RdlLogFunc func);

// Position of the T0x reader in its source: the input bytes it has consumed
// (bytes read ahead into its buffer are not counted).
long long rdl_GetT01InputPosition(RxHandle handle);
// What the T0x reader has consumed, input bytes and records of decoded
// packets: the stall guard's measure of progress.
long long rdl_GetT01Progress(RxHandle handle);
// Delta records of the current source skipped after a loss until their key
// record came, and the input byte of the first loss.
uint32_t rdl_GetT01SkippedDeltas(RxHandle handle, long long* lossAt);
// Bytes of the current source that the T0x reader's packet searches passed
// over after damage.
unsigned long long rdl_GetT01SkippedBytes(RxHandle handle);
// True once the T0x reader has reported the end of its input.
int rdl_AtEndOfT01Input(RxHandle handle);
// At the end of the T0x input: T0X_CUT_RECORD or T0X_CUT_PACKET when the
// source ended inside a record or a packet, else 0.
int rdl_GetT01InputCut(RxHandle handle);
