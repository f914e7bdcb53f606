// Result-code texts and the message templates of the driver.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "driver/driver.h"

const char ProgramVersion[] = "Version 5.40 (Linux)";

namespace {

// One message: a printf format and the lowest Verbose value at which LogMessage delivers it by
// default, so a level 3 text needs Verbose 3 or more.
struct Template {
    const char* text;
    int level;
};

// Message templates by id modulo 100 (ids 100 to 122).
constexpr Template LoggingStrings[] = {
    {" ", 3},
    {"gavrel17:  error  : %s", 2},
    {"gavrel17:  %s", 1},
    {"gavrel17:  DAT: %s", 1},
    {"gavrel17:  EPH: %s", 1},
    {"gavrel17:  ION: %s", 1},
    {"gavrel17:  MES: %s", 1},
    {"gavrel17:  APP: %s", 1},
    {"gavrel17:  SUM: %s", 1},
    {"gavrel17:  Input file: %s", 1},
    {"Record id: %3d   Position: %08X", 2},
    {"Start of Problem Record: %08X", 2},
    {"[%3d]: %02X", 3},
    {"Next 256 Bytes:", 3},
    {"Attempting Fixup: %08X", 2},
    {"Start Search    : %08X", 3},
    {"Resync to Record: %08X", 3},
    {"Lost Bytes      : %lu", 3},
    {"gavrel17:  records: %lu", 1},
    {"gavrel17:  status : %d", 1},
    {"gavrel17:  checksum err count: %lu", 1},
    {"gavrel17:  total lost bytes: %lu", 1},
    {"Record id: %3d   Position: %08X   Time: %9.3f", 2},
};
// An entry's position is its id, so the order is fixed: the 23 entries answer to indexes 0 to 22,
// and id 110 picks index 10.
constexpr int LoggingCount = sizeof LoggingStrings / sizeof LoggingStrings[0];

// Messages beyond the table, with their own texts, from id 123 on.
constexpr Template ExtraStrings[] = {
    {"gavrel17:  T01Lib: %s", 1},                                         // 123
    {"T02 files not supported in this version of the T01 library", 1},    // 124
    {"gavrel17:  Input file ends inside a %s at byte %lld", 1},           // 125: what was cut, source size
    {"gavrel17:  Input file left out: %s", 1},                            // 126: source name
    {"gavrel17:  more than %d input files in %s", 1},                     // 127: limit, list or argument
    {"gavrel17:  Source %s read from %s", 1},                              // 128: name given, file read
};
// Ids here run on from 123, so a new entry belongs at the end; inserting one earlier would shift
// the ids that callers pass.
constexpr int ExtraCount = sizeof ExtraStrings / sizeof ExtraStrings[0];

// Result-code texts by code; a null entry has no text.
constexpr const char* ReturnCodeStrings[] = {
    "None",
    "Insufficient memory",
    "DAT file conversion library not opened properly",
    "Unable to open DAT file",
    "Unable to write to DAT file, file is not open",
    "Unable to open EPH file",
    "Unable to write to EPH file, file is not open",
    "Unable to open ION file",
    "Unable to write to ION file, file is not open",
    "Unable to open MES file",
    "Unable to write to MES file, file is not open",
    "Record error - STX not found",
    "Record error - ETX not found",
    "Record error - bad checksum",
    "Record error - unexpected LOGST record (18)",
    "Disk full",
    "Unable to locate binary message records for update",
    "Unable to locate/open source R00/T00 file",
    "Not a valid R00/T00 file (bad header)",
    "Measurement records out of sequence",
    "Unable to open summary TXT file",
    "Unable to write to summary TXT file, file is not open",
    nullptr,
    "Unable to resync to a record",
    "Unable to open Application CFG file",
    "Unable to write to Application CFG file, file is not open",
    "Application CFG file built from record 31 is not valid",
    "Application CFG file could not be built, no information",
    "Conversion terminated by calling application",
    "One or more errors encountered, but either ignored or skipped",
    "Error encountered while expanding measurement records",
    "T02 files not supported in this version of the T01 library",
    nullptr,  // 32: the quick summary was printed
    "Nothing written or printed",
    "Option value refused",
};
// Covers codes 0 to 34, which puts RESULT_NOTHING_WRITTEN (33) and RESULT_BAD_OPTION (34) on the
// last two texts; the null entries keep later codes in place.
constexpr int ReturnCodeCount = sizeof ReturnCodeStrings / sizeof ReturnCodeStrings[0];

// Without a buffer the caller gets the text pointer itself, which may be null; with one, the text
// is cut to size - 1 characters and a null becomes an empty string.
const char* copy_out(const char* text, char* buffer, size_t size)
{
    if (!buffer || !size) return text;
    std::snprintf(buffer, size, "%s", text ? text : "");
    return buffer;
}

const Template* find_template(int id)
{
    // Tested before the modulo, because 125 % 100 is 25, past the end of the main table, and would
    // find nothing.
    if (id >= 123 && id < 123 + ExtraCount) return &ExtraStrings[id - 123];
    int index = id % 100;
    // The remainder of a negative id can be negative, hence the lower bound.
    if (index >= 0 && index < LoggingCount) return &LoggingStrings[index];
    return nullptr;
}

}  // namespace

// Looks only in the main table, unlike LogMessage: id 125 gives index 25 and therefore the
// fallback.
const char* GetLoggingString(int id, char* buffer, size_t size, const char* fallback)
{
    int index = id % 100;
    const char* text = (index >= 0 && index < LoggingCount) ? LoggingStrings[index].text : fallback;
    return copy_out(text, buffer, size);
}

// The fallback serves only indexes outside the table; a null entry such as 22 comes back as an
// empty string, or as null when there is no buffer.
const char* GetReturnCodeString(int index, char* buffer, size_t size, const char* fallback)
{
    const char* text = (index >= 0 && index < ReturnCodeCount) ? ReturnCodeStrings[index] : fallback;
    return copy_out(text, buffer, size);
}

// A code outside the table or with a null entry is formatted into the buffer, so 22 gives "Unknown
// error [22]"; that path needs a real buffer, while a known text is returned even without one.
const char* GetErrorString(int code, char* buffer, size_t size)
{
    if (code >= 0 && code < ReturnCodeCount && ReturnCodeStrings[code]) return copy_out(ReturnCodeStrings[code], buffer, size);
    std::snprintf(buffer, size, "Unknown error [%d]", code);
    return buffer;
}

int LoggingLevel(int id)
{
    const Template* t = find_template(id);
    return t ? t->level : 2;
}

// The arguments after level must match the template's conversions in number and type, as the
// compiler does not check them: id 117 takes an unsigned long, id 125 a string and a long long.
void LogMessage(int id, int level, ...)
{
    const Template* t = find_template(id);
    if (!t || !LoggingFunc) return;
    // A negative level selects the template's own; for id 110 that is 2, so a run with Verbose 1
    // stops at the next test.
    if (level < 0) level = t->level;
    if (Verbose < level) return;
    char LogBuf[256];
    va_list ap;
    va_start(ap, level);
    std::vsnprintf(LogBuf, sizeof LogBuf, t->text, ap);
    va_end(ap);
    // The text lives in this function's stack buffer, cut to 255 characters, so a callback that
    // keeps it must copy it.
    LoggingFunc(level, LogBuf, nullptr);
}

// Wraps the code's text in template 101 at level 2, so nothing appears below Verbose 2.
void DisplayErrorString(int code)
{
    char text[128];
    GetErrorString(code, text, sizeof text);
    LogMessage(101, 2, text);
}

// Types not listed give false, so a further type with a time tag has to be added by hand.
bool DoesRecordHaveTimeTag(int type)
{
    return type == 7 || type == 17 || (type >= 64 && type <= 67) || type == 74 || type == 75 || type == 117;
}
