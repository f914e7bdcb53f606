// Command line of gavrel17: options, source identification, destination
// naming and the usage text.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "download/output_file.h"
#include "download/rdl.h"
#include "driver/driver.h"
#include "t01/t01_expand.h"
#include "t01/t0x_reader.h"

int16_t DATRequest, EPHRequest, IONRequest, MESRequest, APPRequest, SUMRequest;
std::string SUMFileName;
int16_t SUMFileSpecified;
int16_t Verbose, Fixup, IgnoreChecksumErr, QuickSummary, ReceiverSerialFixup;
int16_t UseRec17, UseExtendedRec17, L2CodePreference;
uint32_t RecFilters;
int16_t UserEnteredNPVers, UserEnteredSPVers, UserEnteredGPSWeek;
int16_t AltNamingStrategy, PackedFileType;
int16_t FileHasInitialHDR, FileHasInitialEPH, FileHasInitialION;
int16_t ForcedFileType;
int16_t ExcludeHDR, ExcludeEPH, ExcludeION;
SourceSlot SrcName[MAX_SOURCES];
std::vector<SourceLeftOut> SrcLeftOut;
std::vector<std::string> ListFiles;
std::string FailFile, FailReason;
std::vector<std::string> RunNotes;
int StdoutErrno;
uint8_t SrcNameFound, DstNameFound;
std::string DstName, DstExt, DftObsExt;
LoggingCallback LoggingFunc;
ProgressCallback ProgressFunc;

namespace {

// Where more than MAX_SOURCES names were given (list file or argument).
std::string TooManySources;
// A list file that could not be read, and why.
SourceLeftOut ListLeftOut;
// The first option value refused (or an empty destination), and why.
SourceLeftOut BadOption;
// Source names given without extension and the files they were read from.
std::vector<std::pair<std::string, std::string>> ResolvedNames;

// Extensions tried in order on a source name without one.
constexpr const char* ExtList[] = {".r00", ".R00", ".t00", ".T00", ".t01", ".T01", ".t02", ".T02"};

void restore_record_option_defaults()
{
    ReceiverSerialFixup = 0;
    UseRec17 = 1;
    UseExtendedRec17 = 0;
    L2CodePreference = 3;
    QuickSummary = 0;
}

// Decimal number of an option value in [lo, hi]; false for text that is not
// wholly such a number.
bool parse_number(const char* text, long long lo, long long hi, long long* out)
{
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || *end || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool file_exists(const std::string& name)
{
    struct stat st;
    return stat(name.c_str(), &st) == 0;
}

// Each source argument or list replaces the sources before it, with what
// they left out.
void clear_sources()
{
    for (SourceSlot& s : SrcName) s = SourceSlot{};
    SrcLeftOut.clear();
    ResolvedNames.clear();
    ListLeftOut = SourceLeftOut{};
}

bool has_extension(const std::string& name)
{
    bool found = false;
    FindFilenameOrExtension(name, 1, &found);
    return found;
}

// The file a source name stands for. A name without extension is tried with
// each of ExtList in turn; when none of those exists, the name as given is
// the file (a receiver file of any name is read, its kind probed or forced).
std::string resolve_source_name(const std::string& name)
{
    if (has_extension(name)) return name;
    for (const char* e : ExtList)
        if (file_exists(name + e)) return name + e;
    return name;
}

// Why a name cannot be used as a source or list file, in words.
std::string source_problem(const std::string& name)
{
    if (name.size() > MAX_NAME) return std::strerror(ENAMETOOLONG);
    struct stat st;
    if (stat(name.c_str(), &st) != 0) return std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (access(name.c_str(), R_OK) != 0) return std::strerror(errno);
    return "cannot be read";
}

// Why a source name was not kept: the problem of the file it resolved to,
// and for a name without extension that names nothing, what was tried.
std::string source_name_problem(const std::string& name)
{
    const std::string resolved = resolve_source_name(name);
    std::string why = resolved == name ? source_problem(name) : resolved + ": " + source_problem(resolved);
    if (!has_extension(name) && !file_exists(resolved) && name.size() <= MAX_NAME) {
        why += ", nor with ";
        for (size_t i = 0; i < std::size(ExtList); ++i)
            why += std::string(i == 0 ? "" : (i + 1 == std::size(ExtList) ? " or " : ", ")) + ExtList[i];
        why += " added";
    }
    return why;
}

// Identifies one name into the next slot. Returns 0, or the identification
// code (the name is then not kept, and is listed as left out).
int16_t take_source(const std::string& piece, int* next_slot)
{
    std::string name = piece;
    int16_t type = 0, hdr = 0, eph = 0, ion = 0;
    int16_t rc = VerifyR00InputFile(name, &type, &hdr, &eph, &ion);
    if (rc) {
        SrcLeftOut.push_back(SourceLeftOut{piece, rc, source_name_problem(piece)});
        return rc;
    }
    if (!has_extension(piece)) ResolvedNames.emplace_back(piece, name);
    SrcName[*next_slot] = SourceSlot{name, type, hdr, eph, ion};
    ++*next_slot;
    SrcNameFound = 1;
    if (PackedFileType == FILE_UNKNOWN) PackedFileType = type;
    return 0;
}

// -t value: with or without the leading dot.
int16_t file_type_of(const char* value)
{
    static const char* const names[] = {"r00", "t00", "t01", "t02"};
    const char* v = (*value == '.') ? value + 1 : value;
    for (int i = 0; i < 4; ++i)
        if (std::strlen(v) == 3 && std::tolower(static_cast<unsigned char>(v[0])) == names[i][0] &&
            (v[1] == names[i][1]) && (v[2] == names[i][2]))
            return static_cast<int16_t>(i + 1);
    return FILE_UNKNOWN;
}

void parse_letter_set(const char* arg)
{
    for (const char* p = arg; *p; ++p) {
        switch (*p) {
        case 'a': APPRequest = 1; break;
        case 'd': DATRequest = 1; break;
        case 'e': EPHRequest = 1; break;
        case 'i': IONRequest = 1; break;
        case 'm': MESRequest = 1; break;
        case 'v': Verbose = 1; break;
        case 'f': Fixup = 1; break;
        case 'q': QuickSummary = 1; break;
        case 'c': IgnoreChecksumErr = 1; break;
        default: break;
        }
    }
    if (const char* v = std::strchr(arg, 'v'))
        if (v[1] == '2' || v[1] == '3' || v[1] == '4') Verbose = static_cast<int16_t>(v[1] - '0');
}

// The last GPS week whose days the calendar of the reports dates (it ends
// with 2099).
constexpr long long LAST_GPS_WEEK = 6259;

// Takes one option; returns why its value is refused, or null.
const char* parse_option(const char* arg)
{
    const char* value = arg + 2;
    long long v = 0;
    switch (arg[1]) {
    case 's':
        SUMRequest = 1;
        SUMFileName = value;
        SUMFileSpecified = *value ? 1 : 0;
        return nullptr;
    case 'k':
        if (*value && !parse_number(value, 0, UINT32_MAX, &v)) return "the filter is a number 0 to 4294967295";
        RecFilters = v ? static_cast<uint32_t>(v) : 0xFFFFFFFFu;
        return nullptr;
    case 'l':
        if (!std::strcmp(arg, "-l2c")) L2CodePreference = 1;
        else if (!std::strcmp(arg, "-l2c+")) L2CodePreference = 3;
        else if (!std::strcmp(arg, "-l2e")) L2CodePreference = 0;
        else if (!std::strcmp(arg, "-l2e+")) L2CodePreference = 2;
        return nullptr;
    case 'n':
        ReceiverSerialFixup = (*value == '!') ? 2 : 1;
        return nullptr;
    case 'g':
        UseRec17 = 0;
        UseExtendedRec17 = 1;
        return nullptr;
    case 'o':
        UseRec17 = (*value == '+') ? 2 : 1;
        return nullptr;
    case 'q':
        if (*value && !parse_number(value, 0, INT16_MAX, &v)) return "the quick-summary value is a number 0 to 32767";
        QuickSummary = static_cast<int16_t>(*value ? v : 1);
        return nullptr;
    case 'R': {
        // NAV and SIG versions in hundredths; a missing or empty one is no override.
        const std::string text = value;
        int16_t numbers[2] = {0, 0};
        int found = 0;
        for (size_t start = 0; found < 2 && start <= text.size(); ++found) {
            size_t end = text.find_first_of(",.;:\r\n", start);
            if (end == std::string::npos) end = text.size();
            const std::string piece = text.substr(start, end - start);
            if (!piece.empty() && !parse_number(piece.c_str(), 0, INT16_MAX, &v))
                return "the versions are numbers 0 to 32767 (hundredths), NAV,SIG";
            numbers[found] = static_cast<int16_t>(piece.empty() ? 0 : v);
            start = end + 1;
        }
        UserEnteredNPVers = numbers[0];
        UserEnteredSPVers = numbers[1];
        return nullptr;
    }
    case 'u':
        if (*value && std::strcmp(value, "0") && std::strcmp(value, "1")) return "the naming is 0 (default) or 1 (station)";
        AltNamingStrategy = (*value == '1') ? 1 : 0;
        return nullptr;
    case 'W':
        if (!parse_number(value, 0, LAST_GPS_WEEK, &v)) return "the GPS week is a number 0 to 6259";
        UserEnteredGPSWeek = static_cast<int16_t>(v);
        return nullptr;
    case 'x':
        if (std::strchr(value, '*')) {
            ExcludeHDR = ExcludeEPH = ExcludeION = 1;
        } else {
            if (std::strchr(value, 'e')) ExcludeEPH = 1;
            if (std::strchr(value, 'h')) ExcludeHDR = 1;
            if (std::strchr(value, 'i')) ExcludeION = 1;
        }
        return nullptr;
    case 't':
        if (file_type_of(value) == FILE_UNKNOWN) return "the format is r00, t00, t01 or t02";
        PackedFileType = file_type_of(value);
        ForcedFileType = PackedFileType;
        if (PackedFileType >= FILE_T00) ExcludeEPH = ExcludeHDR = 1;
        return nullptr;
    default:
        parse_letter_set(arg);
        return nullptr;
    }
}

// More names than there are slots: the list is refused rather than cut.
int16_t too_many_sources(const char* where)
{
    TooManySources = where;
    return 17;
}

// Reads a list file: the first token of every line names a source. The list
// is the run's source argument, used or not: the next name is the
// destination. A list that cannot be read or names nothing fails with 17, and
// so does one of which no name is kept; names left out of a list that keeps
// others make the run end with their code once the others are converted.
int16_t parse_list_file(const char* path)
{
    SrcNameFound = 1;
    clear_sources();
    if (!*path) {
        ListLeftOut = SourceLeftOut{"", 17, "no list file named after @"};
        return 17;
    }
    ListFiles.push_back(path);
    FILE* f = OpenSourceFile(path);  // a FIFO or device cannot hold the run
    if (!f) {
        ListLeftOut = SourceLeftOut{path, 17, source_problem(path)};
        return 17;
    }
    // Read a byte at a time: a line keeps its first LIST_LINE bytes (a name
    // is far shorter), and a NUL byte, which no file name holds, shows a file
    // that is no list (a source named after @ by mistake).
    constexpr size_t LIST_LINE = 1023;
    constexpr const char* separators = " +,;:\r\n";
    std::vector<std::string> names;
    std::string line;
    auto take_line = [&] {
        const size_t b = line.find_first_not_of(separators);
        if (b != std::string::npos) names.push_back(line.substr(b, line.find_first_of(separators, b) - b));
        line.clear();
    };
    bool binary = false;
    for (int c; !binary && names.size() <= MAX_SOURCES && (c = std::getc(f)) != EOF;) {
        if (c == '\n')
            take_line();
        else if (c == 0)
            binary = true;
        else if (line.size() < LIST_LINE)
            line.push_back(static_cast<char>(c));
    }
    take_line();  // a last line without a line end
    std::fclose(f);
    if (binary) {
        ListLeftOut = SourceLeftOut{path, 17, "not a list of file names (it holds a NUL byte)"};
        return 17;
    }
    if (names.size() > MAX_SOURCES) return too_many_sources(path);
    if (names.empty()) {
        ListLeftOut = SourceLeftOut{path, 17, "the list names no file"};
        return 17;
    }
    int16_t result = 0;
    int slot = 0;
    for (const std::string& name : names)
        if (int16_t rc = take_source(name, &slot)) result = rc;
    return slot > 0 ? 0 : result;
}

int16_t parse_source_argument(const char* arg)
{
    SrcNameFound = 1;
    clear_sources();
    std::vector<std::string> pieces;
    const std::string text = arg;
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find_first_of("+,;\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (pieces.size() > MAX_SOURCES) return too_many_sources("the source argument");
    int slot = 0;
    for (const std::string& piece : pieces)
        if (int16_t rc = take_source(piece, &slot)) return rc;
    return 0;
}

// Names the sources that were left out, once all options (-v among them) are known.
void report_parse_problems()
{
    if (!TooManySources.empty()) LogMessage(127, -1, MAX_SOURCES, TooManySources.c_str());
    for (const SourceLeftOut& s : SrcLeftOut) LogMessage(126, -1, s.name.c_str());
    for (const auto& [given, file] : ResolvedNames) LogMessage(128, -1, given.c_str(), file.c_str());
}

}  // namespace

void ResetDriverSettings()
{
    DATRequest = EPHRequest = IONRequest = MESRequest = APPRequest = SUMRequest = 0;
    SUMFileName.clear();
    SUMFileSpecified = 0;
    Verbose = Fixup = IgnoreChecksumErr = 0;
    restore_record_option_defaults();
    RecFilters = 0;
    UserEnteredNPVers = UserEnteredSPVers = UserEnteredGPSWeek = 0;
    AltNamingStrategy = PackedFileType = 0;
    FileHasInitialHDR = FileHasInitialEPH = FileHasInitialION = 1;
    ForcedFileType = 0;
    ExcludeHDR = ExcludeEPH = ExcludeION = 0;
    clear_sources();
    ListFiles.clear();
    BadOption = SourceLeftOut{};
    FailFile.clear();
    FailReason.clear();
    StdoutErrno = 0;
    TooManySources.clear();
    SrcNameFound = DstNameFound = 0;
    DstName.clear();
    DstExt.clear();
    DftObsExt.clear();
}

int16_t ParseArgsFromCommandLine(int argc, char** argv, int reset)
{
    if (reset) restore_record_option_defaults();
    int16_t result = 0;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!std::strcmp(arg, "-!!!")) {
            DisplaySyntax(1);
            std::exit(0);
        }
        if (arg[0] == '-') {
            const char* why = parse_option(arg);
            if (why && !BadOption.code) BadOption = SourceLeftOut{arg, RESULT_BAD_OPTION, why};
        } else if (arg[0] == '@') {
            result = parse_list_file(arg + 1);
        } else if (!SrcNameFound) {
            result = parse_source_argument(arg);
        } else if (!DstNameFound) {
            DstName = arg;
            DstNameFound = 1;
            // An empty name would give outputs named by their extension alone.
            if (!*arg && !BadOption.code) BadOption = SourceLeftOut{"", RESULT_BAD_OPTION, "the destination is empty"};
        }
    }
    if (QuickSummary) DATRequest = 1;
    if (!TooManySources.empty()) result = 17;
    report_parse_problems();
    if (BadOption.code) {  // a refused value stops the run, whatever the sources
        FailFile = BadOption.name;
        FailReason = BadOption.reason;
        return BadOption.code;
    }
    return result;
}

void DescribeSourceFailure()
{
    if (!TooManySources.empty()) {
        FailFile = TooManySources;
        FailReason = "more than " + std::to_string(MAX_SOURCES) + " input files";
    } else if (!SrcLeftOut.empty()) {
        // The last name left out decides; the others are named after it.
        FailFile = SrcLeftOut.back().name;
        FailReason = SrcLeftOut.back().reason;
        const size_t others = SrcLeftOut.size() - 1;
        constexpr size_t kNamed = 3;
        for (size_t i = 0; i < others && i < kNamed; ++i)
            FailReason += (i ? ", " : "; also left out: ") + SrcLeftOut[i].name;
        if (others > kNamed) FailReason += " and " + std::to_string(others - kNamed) + " more";
    } else if (ListLeftOut.code) {
        FailFile = ListLeftOut.name;
        FailReason = ListLeftOut.reason;
    } else {
        FailFile.clear();
        FailReason = "no input file";
    }
}

void ReportFailure(int code)
{
    char meaning[128];
    GetErrorString(code, meaning, sizeof meaning);
    std::string line = "gavrel17: ";
    if (!FailFile.empty()) line += FailFile + ": ";
    line += meaning;
    if (!FailReason.empty()) line += ": " + FailReason;
    line += " (result " + std::to_string(code) + ")";
    std::fprintf(stderr, "%s\n", line.c_str());
}

FILE* OpenSourceFile(const std::string& name)
{
    // Non-blocking, so that a FIFO cannot hold the open; anything but a
    // regular file (FIFO, device, socket, directory) is refused.
    const int fd = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

int16_t VerifyR00InputFile(std::string& name, int16_t* type, int16_t* hasHDR, int16_t* hasEPH, int16_t* hasION)
{
    if (name.empty() || name.size() > MAX_NAME) return 17;
    const std::string resolved = resolve_source_name(name);
    if (resolved.size() > MAX_NAME) return 17;
    const std::string ext = FindFilenameOrExtension(resolved, 1);
    FILE* f = OpenSourceFile(resolved);
    if (!f) return 17;
    uint8_t header[17];
    int16_t kind = PROBE_NONE;
    GetPackedFileHeader(f, header, &kind);
    fseeko(f, 0, SEEK_END);
    const long long size = ftello(f);
    std::fclose(f);
    // A file named as R00 that is too short for the ident block and the
    // receiver header is a cut R00 file: the driver's probe refuses it.
    const bool r00_named = ext == ".r00" || ext == ".R00";
    if (kind == PROBE_NONE && r00_named && size < R00_HEADER_BYTES) kind = PROBE_R00;
    switch (kind) {
    case PROBE_R00: *type = FILE_R00; *hasHDR = 1; *hasEPH = 1; *hasION = 1; break;
    case PROBE_T00: *type = FILE_T00; *hasHDR = 1; *hasEPH = 0; *hasION = 0; break;
    case PROBE_T02: *type = FILE_T02; *hasHDR = 1; *hasEPH = 0; *hasION = 0; break;
    default: *type = FILE_T01; *hasHDR = 0; *hasEPH = 0; *hasION = 0; break;
    }
    // The run-wide flags follow the last source identified.
    FileHasInitialHDR = *hasHDR;
    FileHasInitialEPH = *hasEPH;
    FileHasInitialION = *hasION;
    name = resolved;
    return 0;
}

int16_t GetPackedFileHeader(FILE* file, uint8_t header[17], int16_t* kind)
{
    *kind = PROBE_NONE;
    if (!file) return 17;
    uint8_t ident[22] = {};
    size_t n = std::fread(ident, 1, sizeof ident, file);
    static const char magic[] = "KVD RAW DATA IMAGE";  // with its NUL: 19 bytes
    if (n == sizeof ident && std::memcmp(ident + 2, magic, sizeof magic) == 0) {
        std::memset(header, 0, 17);
        *kind = PROBE_R00;
        // An R00 file that ends inside its receiver header has a bad header.
        return std::fread(header, 1, 17, file) == 17 ? 0 : 18;
    }
    std::fseek(file, 0, SEEK_SET);
    uint8_t head[15] = {};
    n = std::fread(head, 1, sizeof head, file);
    if (n == sizeof head && head[0] == 0x02 && head[1] == 15 && head[2] == 30 && head[3] == 0 &&
        std::memcmp(head + 4, "XQLM", 5) == 0 && head[14] == 0x03) {
        *kind = PROBE_T00;
        return 0;
    }
    if (n >= 10 && std::memcmp(head + 4, HeaderSyncPattern, sizeof HeaderSyncPattern) == 0) {
        *kind = PROBE_T02;
        return 0;
    }
    // No kind in the first bytes: a packet stream whose opening is damaged
    // still shows a packet that decodes within its opening.
    std::fseek(file, 0, SEEK_SET);
    std::vector<uint8_t> opening(T0X_OPENING_SEARCH + T0X_PACKET_MAX);
    n = std::fread(opening.data(), 1, opening.size(), file);
    if (t0x_find_opening_packet(opening.data(), n) >= 0) {
        *kind = PROBE_T02;
        return 0;
    }
    return 18;
}

int16_t VerifyControls()
{
    if (!FileHasInitialHDR) FileHasInitialEPH = FileHasInitialION = 0;
    if (!SrcNameFound || SrcName[0].name.empty()) {
        DftObsExt = ".tg!";
        return 17;
    }
    if (!DstNameFound) DstName = SrcName[0].name;
    // A destination written as a folder is a folder, whether it exists or
    // not: a missing one makes the outputs fail to open, never a file base.
    const bool folder = !DstName.empty() && (DstName.back() == '/' || DstName.back() == '\\');
    while (!DstName.empty() && (DstName.back() == '/' || DstName.back() == '\\')) DstName.pop_back();
    struct stat st;
    if (folder || (!DstName.empty() && stat(DstName.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        std::string base = FindFilenameOrExtension(SrcName[0].name, 0);
        size_t dot = base.rfind('.');
        if (dot != std::string::npos) base.erase(dot);
        DstName += "/" + base;
    }
    bool has_ext = false;
    std::string ext = FindFilenameOrExtension(DstName, 1, &has_ext);
    if (!has_ext) {
        DftObsExt = ".tg!";
        DstExt.clear();
    } else {
        DstExt = ext;
        DftObsExt = DstNameFound ? ext : ".tg!";
    }
    if (!LoggingFunc) Verbose = 0;
    return 0;
}

int16_t CheckSomethingRequested()
{
    if (DATRequest || EPHRequest || IONRequest || MESRequest || APPRequest || SUMRequest) return 0;
    FailFile.clear();
    FailReason = "no output requested (-d, -e, -i, -m, -a, -s or -q)";
    return RESULT_NOTHING_WRITTEN;
}

std::string FindFilenameOrExtension(const std::string& path, int extension, bool* found)
{
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) slash = path.find_last_of('\\');
    std::string component = slash == std::string::npos ? path : path.substr(slash + 1);
    if (found) *found = true;
    if (!extension) return component;
    size_t dot = component.rfind('.');
    if (dot == std::string::npos) {
        if (found) *found = false;
        return std::string();
    }
    return component.substr(dot);
}

std::string ExtractAndAddFilenameToPath(const std::string& source, std::string dir)
{
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += '/';
    return dir + FindFilenameOrExtension(source, 0);
}

std::string GetFileBase(const std::string& path)
{
    std::string base = FindFilenameOrExtension(path, 0);
    size_t dot = base.rfind('.');
    if (dot != std::string::npos) base.erase(dot);
    return base;
}

void strupr(char* text)
{
    for (; *text; ++text) *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

void strlwr(char* text)
{
    for (; *text; ++text) *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

void DisplaySyntax(int long_form)
{
    std::puts("");
    std::printf("gavrel17 - Utility to unpack Corvane R00\\T00\\T01\\T02 files, %s ( t01lib %s)\n", ProgramVersion,
                rdlx_GetT01LibVersion());
    std::puts("");
    std::puts("usage: gavrel17 [-deimacfvq] [-sfile] [-x[ehi*]] [-tfmt] [-n[!]] [-u0|1] src[+s2+s3+..+sn] [@file] [out]");
    if (long_form) std::puts("                [-k[filter]] [-g] [-o[+]] [-RNav,Sig] [-Wweek]");
    static const char* const lines[] = {
        " @file      file with list of files to be concatenated (one per line)",
        " -c         ignore checksum errors",
        " -a         produce APP file (when possible)",
        " -d         produce DAT file",
        " -e         produce EPH file",
        " -i         produce ION file",
        " -m         produce MES file",
        " -n[!]      fix Pelno serial number, [!-unconditional]",
        " -s[file]   produce Summary file",
        " -f         attempt fixup if possible",
        " -u[0|1]    update file name [0-dft, 1-station]",
        " -v         verbose",
        " -x[ehi*]   exclude initial: e-eph, h-header, i-ionutc, *-all",
        " -tfmt      format type of file (fmt=r00,t00,t01,t02)",
        " -q         quick summary to std out",
        " -g         use type 27 (if it exists) and allow extended type 17",
    };
    for (const char* l : lines) std::puts(l);
    if (long_form) {
        static const char* const more[] = {
            " -k[FILTER] remove new record types flags",
            " -l2c[+]    use l2c if both l2c and l2e exist (+ = preferred)",
            " -l2e[+]    use l2e if both l2c and l2e exist (+ = preferred)",
            " -o[+]      convert type 27 to 17, no type 28 (+ use 17,27,28)",
            " -R         override NAV and SIG versions",
            " -W         set GPS week to specified value",
        };
        for (const char* l : more) std::puts(l);
    }
    std::puts("");
    std::puts("examples: gavrel17 -d gs00233a");
    std::puts("          gavrel17 -dev gs00233a gnew233a");
    std::puts("          gavrel17 -deimv gs00233a c:\\new\\gs00233a");
    std::puts("          gavrel17 -de c:\\old\\gs00233a c:\\new\\gs00233a");
    std::puts("          gavrel17 -demv gs00233a+gs00233b+gs00233c comb2330");
    std::puts("          gavrel17 -demv @r00.lst comb2330");
    std::puts("");
}

void WriteStdout(const char* text, bool line_end)
{
    // A write that fails sets errno; what a later flush of the same stream
    // leaves in errno is no longer its reason.
    errno = 0;
    const bool failed = std::fputs(text, stdout) == EOF || (line_end && std::fputc('\n', stdout) == EOF);
    if (failed && !StdoutErrno) StdoutErrno = errno ? errno : EIO;
}

void LoggingDefault(int, const char* text, void*) { WriteStdout(text, true); }

void ProgressDefault(uint8_t*, int, long, void*) {}

int gavrel17_main(int argc, char** argv)
{
    ResetDriverSettings();
    LoggingFunc = LoggingDefault;
    ProgressFunc = ProgressDefault;
    output_install_signal_cleanup();
    if (argc < 2) {
        DisplaySyntax(0);
        return 0;
    }
    int16_t rc = ParseArgsFromCommandLine(argc, argv, 1);
    if (rc == 0) rc = VerifyControls();
    if (rc == 0) rc = CheckSomethingRequested();
    if (rc == 17) DescribeSourceFailure();
    if (rc == 0) rc = DoGavrel17();
    std::fflush(stdout);
    for (const std::string& note : RunNotes) std::fprintf(stderr, "gavrel17: %s\n", note.c_str());
    if (rc && rc != 32) ReportFailure(rc);  // 32: the quick summary was printed, no failure
    return rc;
}
