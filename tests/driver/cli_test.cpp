/*
 * Checks how command-line arguments become driver settings, a list of sources and a destination
 * name, and what the user is told when that fails. The parser leaves its results in globals, so
 * tests reset them before a parse whose outcome must not depend on an earlier one. Sources are
 * small files written to a temporary directory, because the parser opens each one to find its
 * kind. VerifyControls runs after a parse and settles the destination and its default extension.
 * The path and message helpers are called directly, and the usage text is compared with the output
 * of a run of the program.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/test_util.h"
#include "driver/driver.h"

namespace {

using g17test::Bytes;
using g17test::TempDir;
using g17test::write_file;

// Minimal inputs of each kind, enough for the header probe.
Bytes r00_head()
{
    // 39 bytes in all. The probe table cuts this to 30 and to 20 bytes to get headers that are too
    // short.
    Bytes b(22 + 17, 0);
    const char magic[] = "KVD RAW DATA IMAGE";
    // sizeof counts the terminating zero, so the text takes 19 bytes, offsets 2 to 20.
    std::copy(magic, magic + sizeof magic, b.begin() + 2);
    return b;
}
// 15 bytes, opened by 0x02 and closed by 0x03 at index 14; the probe test changes that last byte
// to make the header invalid.
Bytes t00_head() { return {0x02, 15, 30, 0, 'X', 'Q', 'L', 'M', 0, 1, 2, 3, 4, 5, 0x03}; }
// 17 bytes, as many as the header buffer that the probe tests pass.
Bytes t02_head() { return {0x00, 0x00, 0x00, 0x11, 0x01, 0xDF, 0x22, 0x9D, 0xBC, 0x4E, 0, 0, 0, 0, 0, 0, 0}; }

// Fixture with a temporary directory for sources and helpers to write a file and to run the parser
// on a list of arguments.
class Cli : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override
    {
        // The settings are globals shared by all tests in the process, so each test starts from
        // the defaults.
        ResetDriverSettings();
        LoggingFunc = LoggingDefault;
    }
    // Returns the parser's result code. The list is taken by value because the program name is put
    // in front and the parser gets writable pointers into the strings.
    int16_t parse(std::vector<std::string> args)
    {
        args.insert(args.begin(), "gavrel17");
        std::vector<char*> argv;
        // The pointers are gathered after the insert, which moves the strings and would leave
        // earlier pointers dangling. They stay valid until the call returns.
        for (auto& a : args) argv.push_back(a.data());
        return ParseArgsFromCommandLine(static_cast<int>(argv.size()), argv.data(), 1);
    }
    // Writes a source file and returns its full path, ready to be used as an argument.
    std::string make(const std::string& name, const Bytes& data)
    {
        write_file(dir.file(name), data);
        return dir.file(name);
    }
};

TEST_F(Cli, OptionTable)
{
    struct Case {
        std::vector<std::string> args;
        // A function rather than a value: the table is built before any row is parsed, so the
        // globals must be read later.
        std::function<bool()> holds;
        const char* what;
    };
    const Case cases[] = {
        {{"-dq"}, [] { return QuickSummary == 1 && DATRequest == 1; }, "-dq is a letter set"},
        {{"-q5"}, [] { return QuickSummary == 5 && DATRequest == 1; }, "-qN"},
        {{"-q0"}, [] { return QuickSummary == 0 && DATRequest == 0; }, "-q0 is no quick summary"},
        {{"-sd"}, [] { return SUMRequest == 1 && SUMFileName == "d" && SUMFileSpecified == 1; }, "-sNAME"},
        {{"-s"}, [] { return SUMRequest == 1 && SUMFileSpecified == 0; }, "-s alone"},
        {{"-k"}, [] { return RecFilters == 0xFFFFFFFFu; }, "-k"},
        {{"-k0"}, [] { return RecFilters == 0xFFFFFFFFu; }, "-k0"},
        {{"-k5"}, [] { return RecFilters == 5u; }, "-k5"},
        {{"-k4294967295"}, [] { return RecFilters == 0xFFFFFFFFu; }, "-k largest"},
        {{"-l2c"}, [] { return L2CodePreference == 1; }, "-l2c"},
        {{"-l2c+"}, [] { return L2CodePreference == 3; }, "-l2c+"},
        {{"-l2e"}, [] { return L2CodePreference == 0; }, "-l2e"},
        {{"-l2e+"}, [] { return L2CodePreference == 2; }, "-l2e+"},
        {{"-lx"}, [] { return L2CodePreference == 3; }, "other -l does nothing"},
        {{"-n"}, [] { return ReceiverSerialFixup == 1; }, "-n"},
        {{"-n!"}, [] { return ReceiverSerialFixup == 2; }, "-n!"},
        {{"-g"}, [] { return UseRec17 == 0 && UseExtendedRec17 == 1; }, "-g"},
        {{"-o"}, [] { return UseRec17 == 1; }, "-o"},
        {{"-o+"}, [] { return UseRec17 == 2; }, "-o+"},
        {{"-R540,312"}, [] { return UserEnteredNPVers == 540 && UserEnteredSPVers == 312; }, "-R"},
        {{"-R540"}, [] { return UserEnteredNPVers == 540 && UserEnteredSPVers == 0; }, "-R one number"},
        {{"-R,312"}, [] { return UserEnteredNPVers == 0 && UserEnteredSPVers == 312; }, "-R SIG alone"},
        {{"-u1"}, [] { return AltNamingStrategy == 1; }, "-u1"},
        {{"-u1", "-u"}, [] { return AltNamingStrategy == 0; }, "-u alone is the default"},
        {{"-W2100"}, [] { return UserEnteredGPSWeek == 2100; }, "-W"},
        {{"-W6259"}, [] { return UserEnteredGPSWeek == 6259; }, "-W last week before 2100"},
        {{"-x*"}, [] { return ExcludeHDR && ExcludeEPH && ExcludeION; }, "-x*"},
        {{"-xe"}, [] { return !ExcludeHDR && ExcludeEPH && !ExcludeION; }, "-xe"},
        {{"-t.t01"}, [] { return PackedFileType == 3 && ExcludeEPH && ExcludeHDR; }, "-t.t01"},
        {{"-tT02"}, [] { return PackedFileType == 4 && ForcedFileType == 4; }, "-tT02 without dot"},
        {{"-t.r00"}, [] { return PackedFileType == 1 && !ExcludeHDR; }, "-t.r00"},
        {{"-tr00"}, [] { return PackedFileType == 1; }, "-tr00 accepted"},
        {{"-deimacf"}, [] { return DATRequest && EPHRequest && IONRequest && MESRequest && APPRequest && IgnoreChecksumErr && Fixup; },
         "letter set"},
        {{"-dv3"}, [] { return Verbose == 3; }, "-v3"},
        {{"-v9"}, [] { return Verbose == 1; }, "-v9 is plain verbose"},
    };
    for (const Case& c : cases) {
        // Each row needs the defaults back, or a setting from the row before, such as DATRequest,
        // could make a later check pass or fail wrongly.
        ResetDriverSettings();
        EXPECT_EQ(parse(c.args), 0) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

// A value out of its option's range is refused, naming the option, and the
// run does not start, even when a later option or source is good.
TEST_F(Cli, OptionValuesOutOfRangeAreRefused)
{
    const std::string src = make("a.r00", r00_head());
    // Several values lie one step past a limit: 6260 after week 6259, 32768 after the largest
    // signed 16-bit number, 65536 after the largest unsigned one, and 4294967296 after the filter
    // value that the option table accepts.
    const std::vector<std::string> refused = {
        "-W65536", "-W-1", "-W6260", "-W", "-W12x", "-qd", "-q-1", "-q32768", "-k-1", "-k4294967296", "-kx",
        "-R540,x", "-R-5", "-R540,99999", "-u2", "-ux", "-tfoo", "-t",
    };
    for (const std::string& arg : refused) {
        ResetDriverSettings();
        // The refused option stands between good ones. A later valid source and -W2100 must not
        // clear the error, as a good name does after a missing one in a list file.
        EXPECT_EQ(parse({"-d", arg, src, "-W2100"}), RESULT_BAD_OPTION) << arg;
        EXPECT_EQ(FailFile, arg);
        EXPECT_FALSE(FailReason.empty()) << arg;
    }
    // The first refused value is the one named.
    ResetDriverSettings();
    EXPECT_EQ(parse({"-W99999", "-u7"}), RESULT_BAD_OPTION);
    EXPECT_EQ(FailFile, "-W99999");
    EXPECT_EQ(FailReason, "the GPS week is a number 0 to 6259");
}

TEST_F(Cli, ProbeIdentifiesEveryKind)
{
    // One file to probe: its content, the probe's result code and kind, and the type the driver
    // then settles on. The extension is neutral unless the row is about the file name.
    struct Case {
        Bytes data;
        int16_t code, kind, type;
        const char* ext = ".bin";
    };
    Bytes short_r00 = r00_head();
    // 20 bytes hold the identifying text but not its terminating zero, and the probe no longer
    // sees an R00 file.
    short_r00.resize(20);
    Bytes cut_header = r00_head();
    // 30 bytes keep the text whole but stop short of the full 39, so the kind is still R00 while
    // the code reports a bad header.
    cut_header.resize(30);
    Bytes bad_t00 = t00_head();
    bad_t00[14] = 0x04;
    const Case cases[] = {
        {r00_head(), 0, PROBE_R00, FILE_R00}, {t00_head(), 0, PROBE_T00, FILE_T00},
        {t02_head(), 0, PROBE_T02, FILE_T02}, {Bytes(100, 0x55), 18, PROBE_NONE, FILE_T01},
        {short_r00, 18, PROBE_NONE, FILE_T01}, {bad_t00, 18, PROBE_NONE, FILE_T01},
        {Bytes{}, 18, PROBE_NONE, FILE_T01},
        // An R00 file cut inside its receiver header, and files named R00
        // too short for one, are R00 sources with a bad header.
        {cut_header, 18, PROBE_R00, FILE_R00}, {Bytes{}, 18, PROBE_NONE, FILE_R00, ".r00"},
        {short_r00, 18, PROBE_NONE, FILE_R00, ".R00"}, {Bytes(100, 0x55), 18, PROBE_NONE, FILE_T01, ".r00"},
    };
    int i = 0;
    for (const Case& c : cases) {
        // The running number gives each row its own file, so no row reads another's content.
        std::string path = make("probe" + std::to_string(i++) + c.ext, c.data);
        FILE* f = std::fopen(path.c_str(), "rb");
        uint8_t header[17];
        // Starts at a value no row expects, so the check fails if the probe leaves it unset.
        int16_t kind = -1;
        EXPECT_EQ(GetPackedFileHeader(f, header, &kind), c.code) << path;
        EXPECT_EQ(kind, c.kind) << path;
        std::fclose(f);
        // VerifyR00InputFile can rewrite the name it is given, so it gets a copy and path stays
        // good for the messages.
        std::string name = path;
        int16_t type = 0, h = 0, e = 0, n = 0;
        // A failed probe is not an error here: unrecognised content is taken as T01. An R00
        // extension changes that for a file too short to judge, but not for the 100 bytes of 0x55.
        EXPECT_EQ(VerifyR00InputFile(name, &type, &h, &e, &n), 0);
        EXPECT_EQ(type, c.type) << path;
    }
    int16_t kind;
    uint8_t header[17];
    // Without an open stream the code is 17, the one a missing file gets, not 18 for a header that
    // is not recognised.
    EXPECT_EQ(GetPackedFileHeader(nullptr, header, &kind), 17);
}

TEST_F(Cli, ExtensionSearchAndMissingSources)
{
    make("gs00233a.T00", t00_head());
    make("gs00233a", r00_head());  // a candidate with an extension comes first
    std::string name = dir.file("gs00233a");
    int16_t type = 0, h, e, i;
    ASSERT_EQ(VerifyR00InputFile(name, &type, &h, &e, &i), 0);
    EXPECT_EQ(name, dir.file("gs00233a.T00"));
    EXPECT_EQ(type, FILE_T00);

    // No candidate: the name as given is read, its kind probed.
    make("rawfile", r00_head());
    std::string raw = dir.file("rawfile");
    ASSERT_EQ(VerifyR00InputFile(raw, &type, &h, &e, &i), 0);
    EXPECT_EQ(raw, dir.file("rawfile"));
    EXPECT_EQ(type, FILE_R00);

    std::string missing = dir.file("nothing");
    EXPECT_EQ(VerifyR00InputFile(missing, &type, &h, &e, &i), 17);
    // A failed search leaves the name as the user typed it, with no candidate extension stuck to
    // it.
    EXPECT_EQ(missing, dir.file("nothing"));
    // An overlong name ends in the same code as a missing file, both in the direct call and
    // through the parser.
    std::string longname(300, 'a');
    EXPECT_EQ(VerifyR00InputFile(longname, &type, &h, &e, &i), 17);
    EXPECT_EQ(parse({std::string(300, 'b')}), 17);

    // What a left-out name says: what was tried, or the file it resolved to.
    std::filesystem::create_directory(dir.file("folder.t01"));
    struct Case {
        std::string name, reason;
    };
    // The first name has no extension, so the reason lists the candidates tried. "nothing.r00"
    // already has one and is looked up just as given, hence the shorter reason.
    const Case cases[] = {
        {dir.file("nothing"),
         "No such file or directory, nor with .r00, .R00, .t00, .T00, .t01, .T01, .t02 or .T02 added"},
        {dir.file("folder"), dir.file("folder.t01") + ": not a regular file"},
        {dir.file("nothing.r00"), "No such file or directory"},
    };
    for (const Case& c : cases) {
        ResetDriverSettings();
        EXPECT_EQ(parse({"-d", c.name}), 17) << c.name;
        // Stops the test here if nothing was recorded, since the next checks index the first
        // entry.
        ASSERT_EQ(SrcLeftOut.size(), 1u) << c.name;
        EXPECT_EQ(SrcLeftOut[0].name, c.name);
        EXPECT_EQ(SrcLeftOut[0].reason, c.reason);
    }
}

TEST_F(Cli, SourceListsReplaceEarlierOnesAndDropFailures)
{
    // 20 bytes of 0x11 match no known header, so b counts as T01, the fallback kind.
    std::string a = make("a.r00", r00_head()), b = make("b.t01", Bytes(20, 0x11)), c = make("c.r00", r00_head());
    std::string list = dir.file("list.lst");
    write_file(list, Bytes(a.begin(), a.end()));  // last line without a line end is taken
    // A two-name argument, then a one-name list file: slot 1 must be empty.
    ASSERT_EQ(parse({"-d", a + "+" + b, "@" + list}), 0);
    EXPECT_EQ(SrcName[0].name, a);
    EXPECT_TRUE(SrcName[1].name.empty());

    ResetDriverSettings();
    std::string text = a + "\n" + dir.file("missing.r00") + "\n" + c + "\n";
    write_file(list, Bytes(text.begin(), text.end()));
    EXPECT_EQ(parse({"@" + list}), 0);  // a later good name clears the failure
    EXPECT_EQ(SrcName[0].name, a);
    // The missing name leaves no gap: c, third in the list, moves up to slot 1.
    EXPECT_EQ(SrcName[1].name, c);
    EXPECT_TRUE(SrcName[2].name.empty());
    ASSERT_EQ(SrcLeftOut.size(), 1u);  // but the name left out is kept for the run's code
    EXPECT_EQ(SrcLeftOut[0].name, dir.file("missing.r00"));
    EXPECT_EQ(SrcLeftOut[0].code, 17);
    // There is no reset before this parse, so it is the new list itself that must empty
    // SrcLeftOut.
    write_file(list, Bytes(c.begin(), c.end()));
    EXPECT_EQ(parse({"@" + list}), 0);  // a later list replaces the earlier one
    EXPECT_TRUE(SrcLeftOut.empty());

    ResetDriverSettings();
    // Names joined by "+" are stricter than a list file: the missing one ends the parse with 17, a
    // stays in slot 0 and c is not taken.
    EXPECT_EQ(parse({a + "+" + dir.file("missing.r00") + "+" + c}), 17);
    EXPECT_EQ(SrcName[0].name, a);
    EXPECT_TRUE(SrcName[1].name.empty());
}

TEST_F(Cli, MixedKindsKeepTheirOwnFlags)
{
    std::string a = make("a.r00", r00_head()), b = make("b.t01", Bytes(20, 0x11));
    // The second plain argument is the destination, after the joined sources.
    ASSERT_EQ(parse({"-d", a + "+" + b, dir.file("out")}), 0);
    // The overall type follows the first source, while each entry keeps its own type and flags.
    // Here the R00 source has ephemerides and the T01 source has no header.
    EXPECT_EQ(PackedFileType, FILE_R00);
    EXPECT_EQ(SrcName[0].type, FILE_R00);
    EXPECT_EQ(SrcName[0].hasEPH, 1);
    EXPECT_EQ(SrcName[1].type, FILE_T01);
    EXPECT_EQ(SrcName[1].hasHDR, 0);
    EXPECT_EQ(DstName, dir.file("out"));
}

TEST_F(Cli, DestinationNaming)
{
    std::string src = make("gs00233a.r00", r00_head());
    struct Case {
        std::vector<std::string> args;
        std::string dst, ext;
    };
    std::string outdir = dir.file("outdir");
    std::filesystem::create_directory(outdir);
    // With no destination the source name is used. One with an extension sets the default
    // extension, a trailing slash gets the source's base name added, and a third plain argument is
    // ignored.
    const Case cases[] = {
        {{src}, src, ".tg!"},
        {{src, dir.file("out.dat")}, dir.file("out.dat"), ".dat"},
        {{src, outdir + "/"}, outdir + "/gs00233a", ".tg!"},
        {{src, dir.file("plain")}, dir.file("plain"), ".tg!"},
        {{src, dir.file("x.obs"), dir.file("ignored")}, dir.file("x.obs"), ".obs"},
    };
    for (const Case& c : cases) {
        ResetDriverSettings();
        ASSERT_EQ(parse(c.args), 0);
        // Must follow the parse and come before the checks, which look at the names as they stand
        // after both steps.
        ASSERT_EQ(VerifyControls(), 0);
        EXPECT_EQ(DstName, c.dst);
        EXPECT_EQ(DftObsExt, c.ext);
    }
    ResetDriverSettings();
    // After a reset no source is set, which gives the same code 17 as a source that cannot be
    // found.
    EXPECT_EQ(VerifyControls(), 17);  // no source
}

TEST(PathHelpers, ComponentsAndBases)
{
    EXPECT_EQ(FindFilenameOrExtension("a/b/c.r00", 0), "c.r00");
    // Flag 0 asks for the file name and 1 for the extension with its dot. Backslashes separate
    // folders too, even on Linux.
    EXPECT_EQ(FindFilenameOrExtension("a\\b\\c.r00", 1), ".r00");
    // Starts as true so that the check proves the call wrote false.
    bool found = true;
    // The dot belongs to the folder "a.d", so it must not be taken for an extension.
    EXPECT_EQ(FindFilenameOrExtension("a.d/c", 1, &found), "");
    EXPECT_FALSE(found);
    EXPECT_EQ(ExtractAndAddFilenameToPath("x/y/z.t01", "out"), "out/z.t01");
    // A folder that already ends in a slash does not get a second one.
    EXPECT_EQ(ExtractAndAddFilenameToPath("z.t01", "out/"), "out/z.t01");
    EXPECT_EQ(GetFileBase("dir/gs00233a.r00"), "gs00233a");
    // An array, because the conversions change the text in place; a string literal must not be
    // written to. The digit stays as it is.
    char text[] = "Ab1z";
    strupr(text);
    EXPECT_STREQ(text, "AB1Z");
    strlwr(text);
    EXPECT_STREQ(text, "ab1z");
}

TEST(Messages, ResultTextsAndTemplates)
{
    char buf[128];
    EXPECT_STREQ(GetErrorString(0, buf, sizeof buf), "None");
    EXPECT_STREQ(GetErrorString(29, buf, sizeof buf), "One or more errors encountered, but either ignored or skipped");
    // Numbers without a text of their own are shown in the message, so an unexpected code can
    // still be reported.
    EXPECT_STREQ(GetErrorString(22, buf, sizeof buf), "Unknown error [22]");
    EXPECT_STREQ(GetErrorString(32, buf, sizeof buf), "Unknown error [32]");
    // The template comes back with its format marks unfilled. For 123, which has no template, the
    // caller's fallback "fb" is returned.
    EXPECT_STREQ(GetLoggingString(110, buf, sizeof buf, "fb"), "Record id: %3d   Position: %08X");
    EXPECT_STREQ(GetLoggingString(123, buf, sizeof buf, "fb"), "fb");
    EXPECT_EQ(LoggingLevel(112), 3);
    EXPECT_EQ(LoggingLevel(124), 1);
    char tiny[5];
    // Five bytes hold four characters and the terminating zero, so a long text is cut to fit and
    // still ends properly.
    EXPECT_STREQ(GetErrorString(17, tiny, sizeof tiny), "Unab");
}


TEST(Usage, TextsAsTheyStand)
{
    // The pieces are joined differently for the two forms and compared byte for byte, so a change
    // in wording, spacing or version in the program needs the same change here.
    const std::string head =
        "\n"
        "gavrel17 - Utility to unpack Corvane R00\\T00\\T01\\T02 files, Version 5.40 (Linux) ( t01lib 8.63 )\n"
        "\n"
        "usage: gavrel17 [-deimacfvq] [-sfile] [-x[ehi*]] [-tfmt] [-n[!]] [-u0|1] src[+s2+s3+..+sn] [@file] [out]\n";
    const std::string long_line = "                [-k[filter]] [-g] [-o[+]] [-RNav,Sig] [-Wweek]\n";
    const std::string options =
        " @file      file with list of files to be concatenated (one per line)\n"
        " -c         ignore checksum errors\n"
        " -a         produce APP file (when possible)\n"
        " -d         produce DAT file\n"
        " -e         produce EPH file\n"
        " -i         produce ION file\n"
        " -m         produce MES file\n"
        " -n[!]      fix Pelno serial number, [!-unconditional]\n"
        " -s[file]   produce Summary file\n"
        " -f         attempt fixup if possible\n"
        " -u[0|1]    update file name [0-dft, 1-station]\n"
        " -v         verbose\n"
        " -x[ehi*]   exclude initial: e-eph, h-header, i-ionutc, *-all\n"
        " -tfmt      format type of file (fmt=r00,t00,t01,t02)\n"
        " -q         quick summary to std out\n"
        " -g         use type 27 (if it exists) and allow extended type 17\n";
    // Appears in the long form alone, between the common options and the examples, just as
    // long_line follows the usage line.
    const std::string long_options =
        " -k[FILTER] remove new record types flags\n"
        " -l2c[+]    use l2c if both l2c and l2e exist (+ = preferred)\n"
        " -l2e[+]    use l2e if both l2c and l2e exist (+ = preferred)\n"
        " -o[+]      convert type 27 to 17, no type 28 (+ use 17,27,28)\n"
        " -R         override NAV and SIG versions\n"
        " -W         set GPS week to specified value\n";
    const std::string tail =
        "\n"
        "examples: gavrel17 -d gs00233a\n"
        "          gavrel17 -dev gs00233a gnew233a\n"
        "          gavrel17 -deimv gs00233a c:\\new\\gs00233a\n"
        "          gavrel17 -de c:\\old\\gs00233a c:\\new\\gs00233a\n"
        "          gavrel17 -demv gs00233a+gs00233b+gs00233c comb2330\n"
        "          gavrel17 -demv @r00.lst comb2330\n"
        "\n";
    // No arguments at all is a request for help, not an error, so the exit status is 0.
    g17test::RunResult short_form = g17test::run_gavrel17({});
    EXPECT_EQ(short_form.status, 0);
    EXPECT_EQ(short_form.output, head + options + tail);
    // The argument "-!!!" brings up the long form, also with status 0.
    g17test::RunResult long_form = g17test::run_gavrel17({"-!!!"});
    EXPECT_EQ(long_form.status, 0);
    EXPECT_EQ(long_form.output, head + long_line + options + long_options + tail);
}

}  // namespace
