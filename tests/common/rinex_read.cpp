/*
 * Splits the text into lines and walks them once with a shared index: header() takes the version
 * and the observation types, then epochs() reads epoch lines and the satellite lines after them.
 * The type lists give the values their codes by position, so they must be in place before any
 * value is read, and a type record inside an event changes them for the epochs that follow.
 */
#include "common/rinex_read.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace g17test {

namespace {

// A start beyond the end of a short line gives an empty string, where substr alone would throw.
std::string cols(const std::string& line, size_t pos, size_t n) { return pos < line.size() ? line.substr(pos, n) : ""; }

std::string trim(std::string s)
{
    s.erase(0, s.find_first_not_of(' '));
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string label(const std::string& line) { return trim(cols(line, 60, 20)); }

struct Reader {
    std::vector<std::string> lines;
    size_t next = 0;
    RinexObsFile* file;
    std::string error;
    std::vector<std::string> typesV2;
    std::map<char, std::vector<std::string>> typesV3;
    char v3system = 0;  // system of the type record being continued

    bool v3() const { return file->version >= 3; }
    // epochs() has already moved next past the line it read, so the zero-based index serves as a
    // one-based line number.
    bool fail(const std::string& what)
    {
        error = "line " + std::to_string(next) + ": " + what;
        return false;
    }

    void take_types(const std::string& line)
    {
        const std::string what = label(line);
        if (what == "# / TYPES OF OBSERV") {
            // A count in the first six columns starts a new list; a continuation line leaves them
            // blank and adds to the present one.
            if (!trim(cols(line, 0, 6)).empty()) typesV2.clear();
            for (int k = 0; k < 9; ++k) {
                const std::string code = trim(cols(line, 6 + 6 * k, 6));
                if (!code.empty()) typesV2.push_back(code);
            }
        } else if (what == "SYS / # / OBS TYPES") {
            // A system letter in the first column starts that system's list afresh; a blank there
            // continues the list of v3system.
            if (line[0] != ' ') {
                v3system = line[0];
                typesV3[v3system].clear();
            }
            for (int k = 0; k < 13; ++k) {
                const std::string code = trim(cols(line, 7 + 4 * k, 3));
                if (!code.empty()) typesV3[v3system].push_back(code);
            }
        }
    }

    bool header()
    {
        for (; next < lines.size(); ++next) {
            const std::string& line = lines[next];
            if (label(line) == "RINEX VERSION / TYPE") file->version = std::atof(cols(line, 0, 9).c_str());
            take_types(line);
            if (label(line) == "END OF HEADER") {
                ++next;
                return true;
            }
        }
        return fail("no END OF HEADER");
    }

    // Makes names from both versions comparable: "G 1" becomes "G01", and "  5", with no system
    // letter, becomes "G05".
    static std::string sat_name(std::string s)
    {
        if (s.size() == 3 && s[1] == ' ') s[1] = '0';
        if (s.size() == 3 && s[0] == ' ') s[0] = 'G';
        return s;
    }

    void values(const std::string& sat, const std::vector<std::string>& types, const std::string& text, size_t at)
    {
        // Creates the satellite's entry even when all its fields are blank.
        std::vector<RinexValue>& out = file->epochs[key][sat];
        for (size_t i = 0; i < types.size(); ++i) {
            // Fields are 16 columns wide: 14 for the value, then the lli digit and one column not
            // read. A blank field is skipped but still takes its place, so later values keep the
            // right code.
            const std::string field = cols(text, at + 16 * i, 16);
            const std::string v = trim(cols(field, 0, 14));
            if (v.empty()) continue;
            const char l = field.size() > 14 ? field[14] : ' ';
            out.push_back({types[i], std::atof(v.c_str()), l == ' ' ? 0 : l - '0'});
        }
    }

    std::string key;

    bool epochs()
    {
        while (next < lines.size()) {
            const std::string line = lines[next++];
            if (trim(line).empty()) continue;
            int y, mo, d, h, mi, flag, n;
            double s;
            std::string sats;
            if (v3()) {
                if (line[0] != '>') return fail("not an epoch line: " + line);
                if (std::sscanf(line.c_str(), "> %d %d %d %d %d %lf %d %d", &y, &mo, &d, &h, &mi, &s, &flag, &n) != 8)
                    return fail("bad epoch line: " + line);
            } else {
                // The satellite list begins at column 32; cutting there keeps its characters out
                // of the count.
                if (std::sscanf(line.substr(0, 32).c_str(), "%d %d %d %d %d %lf %d %d", &y, &mo, &d, &h, &mi, &s, &flag,
                                &n) != 8)
                    return fail("bad epoch line: " + line);
                // Year 79 becomes 2079 and 80 becomes 1980.
                y += y < 80 ? 2000 : 1900;
            }
            if (flag >= 2 && flag <= 5) {
                ++file->eventRecords;
                // In an event record n counts the lines that follow, not satellites.
                for (int i = 0; i < n && next < lines.size(); ++i) take_types(lines[next++]);
                continue;
            }
            char k[40];
            // Zero padding, seconds included (5 gives "05.0000000"), makes the map's text order
            // the time order.
            std::snprintf(k, sizeof k, "%04d %02d %02d %02d %02d %010.7f", y, mo, d, h, mi, s);
            key = k;
            // Enters the epoch even if it lists no satellites.
            file->epochs[key];
            if (!v3()) {
                sats = cols(line, 32, 36);
                // A line names 12 satellites in three columns each, so 30 satellites need two
                // continuation lines.
                for (int got = 12; got < n; got += 12) sats += cols(lines[next++], 32, 36);
            }
            for (int i = 0; i < n; ++i) {
                if (next >= lines.size()) return fail("epoch ends early");
                if (v3()) {
                    const std::string& obs = lines[next++];
                    const std::string sat = sat_name(obs.substr(0, 3));
                    values(sat, typesV3[sat[0]], obs, 3);
                } else {
                    const std::string sat = sat_name(cols(sats, 3 * i, 3));
                    std::string text;
                    for (size_t got = 0; got < typesV2.size(); got += 5) {
                        std::string l = lines[next++];
                        // Padding to 80 columns, five fields of 16, keeps field i at column 16 * i
                        // of the joined text; the sixth value starts at 80 even if the first line
                        // was short.
                        l.resize(80, ' ');
                        text += l;
                    }
                    values(sat, typesV2, text, 0);
                }
            }
        }
        return true;
    }
};

}  // namespace

// Writes *error only on failure, and epochs read before the failing line stay in *file.
bool read_rinex_obs(const std::string& text, RinexObsFile* file, std::string* error)
{
    Reader r;
    r.file = file;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) r.lines.push_back(line);
    const bool ok = r.header() && r.epochs();
    if (!ok) *error = r.error;
    return ok;
}

}  // namespace g17test
