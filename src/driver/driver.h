// Command-line driver of gavrel17: settings parsed from the command line, the
// source identification, and the conversion run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

enum { MAX_SOURCES = 512, MAX_NAME = 255 };
// An R00 file opens with the 22-byte ident block and the 17-byte receiver header.
enum { R00_HEADER_BYTES = 22 + 17 };

// Input kinds of the run (PackedFileType).
enum { FILE_UNKNOWN = 0, FILE_R00 = 1, FILE_T00 = 2, FILE_T01 = 3, FILE_T02 = 4 };
// Result codes of this program beyond the conversion's own: a run that
// wrote and printed nothing because nothing was asked or nothing could be
// given, and an option whose value is refused.
enum { RESULT_NOTHING_WRITTEN = 33, RESULT_BAD_OPTION = 34 };
// Header probe kinds.
enum { PROBE_NONE = 0, PROBE_R00 = 1, PROBE_T00 = 2, PROBE_T02 = 3 };

typedef void (*LoggingCallback)(int level, const char* text, void* user);
typedef void (*ProgressCallback)(uint8_t* abort_flag, int percent, long message, void* user);

// One identified source: its resolved name, kind and initial-block flags.
struct SourceSlot {
    std::string name;  // empty: the slot ends the list
    int16_t type;
    int16_t hasHDR, hasEPH, hasION;
};

// A source name of the command line that was not kept, with its code.
struct SourceLeftOut {
    std::string name;
    int16_t code;
    std::string reason;  // why, in words
};

// Driver settings, zero at start unless a default is given (ResetDriverSettings).
extern int16_t DATRequest, EPHRequest, IONRequest, MESRequest, APPRequest, SUMRequest;
extern std::string SUMFileName;
extern int16_t SUMFileSpecified;
extern int16_t Verbose, Fixup, IgnoreChecksumErr, QuickSummary, ReceiverSerialFixup;
extern int16_t UseRec17, UseExtendedRec17, L2CodePreference;
extern uint32_t RecFilters;
extern int16_t UserEnteredNPVers, UserEnteredSPVers, UserEnteredGPSWeek;
extern int16_t AltNamingStrategy, PackedFileType;
extern int16_t FileHasInitialHDR, FileHasInitialEPH, FileHasInitialION;
// Run-wide overrides from -t and -x, applied to every source whatever their
// position on the command line.
extern int16_t ForcedFileType;
extern int16_t ExcludeHDR, ExcludeEPH, ExcludeION;
extern SourceSlot SrcName[MAX_SOURCES];
// Names of the current source argument or list that failed identification;
// a run that converts the others still does not end 0.
extern std::vector<SourceLeftOut> SrcLeftOut;
// The list files named with '@': no output may replace them, like the sources.
extern std::vector<std::string> ListFiles;
extern uint8_t SrcNameFound, DstNameFound;
extern std::string DstName, DstExt, DftObsExt;
extern LoggingCallback LoggingFunc;
extern ProgressCallback ProgressFunc;

void ResetDriverSettings();

int gavrel17_main(int argc, char** argv);
int16_t ParseArgsFromCommandLine(int argc, char** argv, int reset);
int16_t VerifyControls();
// RESULT_NOTHING_WRITTEN, with its reason, when no output is requested; else 0.
int16_t CheckSomethingRequested();
// Resolves and identifies a source name; on success rewrites `name` with the
// resolved name and fills the kind and the initial-block flags.
int16_t VerifyR00InputFile(std::string& name, int16_t* type, int16_t* hasHDR, int16_t* hasEPH, int16_t* hasION);
int16_t GetPackedFileHeader(FILE* file, uint8_t header[17], int16_t* kind);
// Opens a source for reading when it is a regular file (a link is followed);
// null for anything else, without waiting on a FIFO or device.
FILE* OpenSourceFile(const std::string& name);
void DisplaySyntax(int long_form);
// Writes text (and a line end) on standard output; the first write that
// fails keeps its errno in StdoutErrno.
void WriteStdout(const char* text, bool line_end);
// The errno of the run's first failed write to standard output, 0 while none.
extern int StdoutErrno;
void LoggingDefault(int level, const char* text, void* user);
void ProgressDefault(uint8_t* abort_flag, int percent, long message, void* user);

// Path helpers.
std::string FindFilenameOrExtension(const std::string& path, int extension, bool* found = nullptr);
std::string ExtractAndAddFilenameToPath(const std::string& source, std::string dir);
std::string GetFileBase(const std::string& path);
void strupr(char* text);
void strlwr(char* text);

// The conversion (file loop, record loop, closing).
int16_t DoGavrel17();

// What a failing run's last line names: the file the failure concerns and the
// reason in words (either may be empty).
extern std::string FailFile, FailReason;
// Lines a run adds on stderr before its failure line (or alone, with exit 0):
// what an output could not hold or had nothing of. Each without "gavrel17: ".
extern std::vector<std::string> RunNotes;
// Names the source, list or source argument that made the run fail with 17.
void DescribeSourceFailure();
// On a non-zero result: one line on stderr with the file, the result code's
// meaning and the reason.
void ReportFailure(int code);

// Result-code texts and message templates.
const char* GetErrorString(int code, char* buffer, size_t size);
void DisplayErrorString(int code);
const char* GetLoggingString(int id, char* buffer, size_t size, const char* fallback);
const char* GetReturnCodeString(int index, char* buffer, size_t size, const char* fallback);
int LoggingLevel(int id);
// Formats message `id` and hands it to the logging callback when Verbose
// reaches the message's level (or `level` when it is given, >= 0).
void LogMessage(int id, int level, ...);
bool DoesRecordHaveTimeTag(int type);

extern const char ProgramVersion[];
