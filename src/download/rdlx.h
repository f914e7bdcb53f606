// Download core: the record options, working records and accessors that the
// handle, the driver and the report writers share.
#pragma once

#include <cstdint>
#include <cstdio>

struct t01_expand_t;

// Record options and setup.
void rdlx_InitDownload();
void rdlx_BeginNewDownloadStream();
// Same as rdlx_BeginNewDownloadStream: a new R00 source file begins.
void SetNewR00File();
void rdlx_SetFilteredRecords(uint32_t bits);
void rdlx_SetSerialFixupRx(int16_t value);
void rdlx_SetRec17Usage(int16_t usage);
int16_t rdlx_GetRec17Usage();
void rdlx_SetL2CodePreference(int16_t pref);
int16_t rdlx_GetL2CodePreference();
void rdlx_SetExtendedRec17Usage(int16_t value);
int16_t rdlx_GetExtendedRec17Usage();
void rdlx_SetQuickSummary(int16_t value);
// The quick-summary line, or null while it is not complete.
const char* rdlx_GetQuickSummary();
void rdlx_SetT01InitInfo(t01_expand_t* state);
void rdlx_SetT01RecordType(int16_t type);
int16_t rdlx_GetT01RecordType();
void rdlx_SetT01RecordCount(uint32_t count);
uint32_t rdlx_GetT01RecordCount();
void rdlx_SetFileHasRec27(int16_t value);
int16_t rdlx_GetFileHasRec27();
int16_t rdlx_GetWriteError();
const char* rdlx_GetRec16Sub3StationName();
void rdlx_InitEphemeris(uint8_t* eph_table);
void rdlx_InitIonUTC(uint8_t* ion_info);
void rdlx_InitFirmwareVersion(int16_t np_version, int16_t sp_version);
void rdlx_InitDownloadVersion(int16_t major, int16_t minor, int16_t sub);
// The handle's application-file block, filled from records 31.
struct AppFileInfo {
    uint8_t* data;      // collected application data (heap, owned by the handle)
    uint8_t* cursor;    // write position within data; null between collections
    uint16_t total;     // total length announced by record 31
    int16_t state;      // 0 nothing received, 1 collected, 2 more data than announced
};
void rdlx_InitAppFile(AppFileInfo* info);
void rdlx_InitReceiverType(int16_t type);
void rdlx_InitGPSWeekFallback(int16_t week);
void rdlx_GetLatestAlmanacTime(double* week, double* time);
int rdlx_Remove0LengthFiles(const char* name);
void rdlx_UpdateTrackingFlags(const uint8_t* rec);
void rdlx_UpdateMultiPathFlags(const uint8_t* rec);

// Raw records.
// Frame length from the head: types 74, 75 and 117 add 256 to the length byte.
inline uint16_t rdlx_GetRawRxRecordLength(const uint8_t* record)
{
    uint16_t len = record[1];
    const uint8_t type = record[2];
    if (type == 74 || type == 75 || type == 117) len += 256;
    return len;
}
// Compressed measurement types carry the sum of the record they expand to.
inline int rdlx_PossibleToCheckCheckSum(int type)
{
    return !((type >= 64 && type <= 67) || type == 74 || type == 75);
}
int16_t rdlx_ProcessNextRecord(FILE* dat, const uint8_t* record, size_t size);
// Writes the measurement epochs still open when the input ends; 0 or 19.
int16_t rdlx_FlushOpenEpochs();

// Message records at the head of the DAT file.
void rdlx_WriteBinaryChannelRecords();
int16_t rdlx_UpdateBinaryMessageRecords(FILE* dat, const char* station, const char* session);
int rdlx_VerifyStationId(char* station);
int rdlx_VerifySessionId(char* session);

// Writer state for the reports and the driver's messages.
double get_first_tag();
double get_last_tag();

// Decoded T01 records: writes the in-memory DAT record of a DAT type through
// the DAT writer; 0, 19, or 15 when the DAT stream's error indicator is set.
struct dat_header_t;
int16_t rdlx_ProcessNextT01Record(FILE* dat, int16_t type, dat_header_t* header, void* record);
