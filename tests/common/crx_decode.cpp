/*
 * Turns Compact RINEX text back into RINEX observation text. The input is split into lines, the
 * header is copied while observation type counts are noted, and each epoch line is rebuilt from
 * its text difference against the previous one. Data epochs then read a clock line and one line
 * per satellite, whose numbers pass through difference arcs; event records copy header lines and
 * force a new start. Lines are consumed strictly in order and the arcs build on one another, so
 * the first error ends the decoding and no partial text is handed out.
 */
#include "common/crx_decode.h"

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace g17test {
namespace {

constexpr int kMaxOrder = 9;      // arc orders are one digit
// Needed for version 1 counts, which are read from six columns; a version 3 count has three
// columns and cannot exceed it.
constexpr int kMaxObsTypes = 999;

// One value's arc: diff[0] is the value, diff[j] its j-th difference; `level`
// differences are held, growing by one per epoch up to `order`.
struct Arc {
    bool live = false;
    int order = 0;
    int level = 0;
    int64_t diff[kMaxOrder + 1] = {};
};

// What one satellite hands on to the next epoch: an arc per observation type and the reference
// text for its flags.
struct SatState {
    std::vector<Arc> arcs;
    std::string flags;  // LLI and signal strength of each value, blanks trimmed
};

std::string rstrip(std::string s)
{
    // For an all-blank string the search gives npos, and npos + 1 wraps to 0, so everything is
    // erased.
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

void pad_to(std::string* s, size_t width)
{
    if (s->size() < width) s->append(width - s->size(), ' ');
}

std::string_view trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Columns [pos, pos + n) of a line, shorter (or empty) past its end.
std::string_view cols(std::string_view line, size_t pos, size_t n)
{
    // The test is needed because substr throws when the position lies beyond the end.
    return pos < line.size() ? line.substr(pos, n) : std::string_view();
}

// Header label: columns 61 onwards, blanks trimmed.
std::string_view label(std::string_view line) { return trim(cols(line, 60, std::string_view::npos)); }

// Text difference: a blank keeps the reference character, '&' puts a blank,
// anything else replaces; the reference runs on where the difference ends.
std::string apply_text_diff(const std::string& ref, std::string_view diff)
{
    // With reference "12 4" and difference " & 7", the 1 stays, the 2 is blanked and the 4 becomes
    // 7, giving "1  7".
    std::string out = ref;
    pad_to(&out, diff.size());
    for (size_t i = 0; i < diff.size(); ++i) {
        if (diff[i] == '&')
            out[i] = ' ';
        else if (diff[i] != ' ')
            out[i] = diff[i];
    }
    return rstrip(out);
}

// Optional '-' and at least one digit, within int64.
bool parse_int64(std::string_view s, int64_t* out)
{
    const bool neg = !s.empty() && s[0] == '-';
    if (neg) s.remove_prefix(1);
    if (s.empty()) return false;
    int64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        const int d = c - '0';
        // Negative numbers are built by subtracting digits, so the smallest int64 parses without
        // first needing its positive counterpart, which doesn't fit.
        if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, neg ? -d : d, &v)) return false;
    }
    *out = v;
    return true;
}

// Right-aligned count field (digits, blanks before).
bool parse_count(std::string_view s, int* out)
{
    s = trim(s);
    // Six digits at most keep the sum far below the int limit, so the loop needs no overflow
    // check.
    if (s.empty() || s.size() > 6) return false;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// value / 10^decimals right-aligned in `width` columns, as printf's %W.Df
// prints it (a value between -1 and 0 keeps its '-'); false when too wide.
bool format_fixed(int64_t value, int decimals, size_t width, std::string* out)
{
    // Negating in unsigned arithmetic gives the right magnitude even for the smallest int64.
    const uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    uint64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    std::string frac = std::to_string(mag % scale);
    // Restores leading zeros lost by to_string: -5 with 3 decimals has the fraction "5", padded to
    // "005", and prints as "-0.005". `decimals` must be at least 1, since the remainder is at
    // least one digit long.
    frac.insert(0, static_cast<size_t>(decimals) - frac.size(), '0');
    std::string text = (value < 0 ? "-" : "") + std::to_string(mag / scale) + "." + frac;
    if (text.size() > width) return false;
    *out = std::string(width - text.size(), ' ') + text;
    return true;
}

// Takes one non-empty numeric field into its arc: "n&value" starts an arc of
// order n, a bare number is the next difference (of order one higher than the
// last, up to n). Returns an empty string or what is wrong.
std::string step_arc(Arc* arc, std::string_view field)
{
    const size_t amp = field.find('&');
    int64_t number = 0;
    if (!parse_int64(amp == std::string_view::npos ? field : field.substr(amp + 1), &number))
        return "bad numeric field '" + std::string(field) + "'";
    if (amp != std::string_view::npos) {
        // The '&' must be the second character, so the order is exactly one digit, 0 to 9, and
        // indexes `diff` within bounds.
        if (amp != 1 || field[0] < '0' || field[0] > '0' + kMaxOrder)
            return "bad arc order in '" + std::string(field) + "'";
        *arc = Arc{};
        arc->live = true;
        arc->order = field[0] - '0';
        arc->diff[0] = number;
        return "";
    }
    if (!arc->live) return "difference '" + std::string(field) + "' without an initialised arc";
    // The level grows by one until it reaches the order. For order 0, m stays 0 and the number
    // simply replaces the value.
    const int m = arc->level + 1 < arc->order ? arc->level + 1 : arc->order;
    arc->diff[m] = number;
    // Goes from the highest difference down, because each sum needs the one above it already
    // updated. After "3&100", a 5 gives 105; a following 2 makes the first difference 7 and the
    // value 112; a following 1 makes the differences 3 and 10 and the value 122.
    for (int j = m - 1; j >= 0; --j)
        if (__builtin_add_overflow(arc->diff[j], arc->diff[j + 1], &arc->diff[j])) return "value overflows 64 bits";
    arc->level = m;
    return "";
}

// Holds all the state of one decoding. The stored lines are views into the input text, which must
// outlive the object, and `run` moves the output away, so an object serves for one run.
class Decoder {
public:
    Decoder(const std::string& text, const CrxDecodeOptions& options) : options_(options)
    {
        // Empty lines are kept, since an empty clock or satellite line has a meaning. A final
        // newline adds no extra line.
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            lines_.emplace_back(text.data() + start, end - start);
            start = end + 1;
        }
    }

    // Sets just one of the two strings: the text on success, the message on failure.
    bool run(std::string* rinex, std::string* error)
    {
        const bool ok = read_header() && read_epochs();
        if (ok)
            *rinex = std::move(out_);
        else
            *error = error_;
        return ok;
    }

private:
    bool v3() const { return crx_version_ == 3; }

    bool fail(const std::string& what)
    {
        // `next_` has already moved past the line just read, so it equals that line's number
        // counted from 1.
        error_ = "line " + std::to_string(next_) + ": " + what;
        return false;
    }
    bool fail_end(const std::string& what)
    {
        error_ = "input ends early: " + what;
        return false;
    }

    bool next_line(std::string_view* line)
    {
        if (next_ >= lines_.size()) return false;
        *line = lines_[next_++];
        return true;
    }

    void emit(std::string line, CrxBlanks blanks)
    {
        if (blanks == CrxBlanks::kStrip) line = rstrip(std::move(line));
        out_ += line;
        out_ += '\n';
    }

    // Observation type counts from a header line (of the header or of an
    // event record); continuation lines carry no count.
    bool note_obs_types(std::string_view line)
    {
        const std::string_view what = label(line);
        int count = 0;
        if (!v3() && what == "# / TYPES OF OBSERV") {
            if (trim(cols(line, 0, 6)).empty()) return true;
            if (!parse_count(cols(line, 0, 6), &count) || count > kMaxObsTypes)
                return fail("bad count of observation types");
            types_v2_ = count;
        } else if (v3() && what == "SYS / # / OBS TYPES") {
            // The label matched, so the line reaches past column 60 and its first character
            // exists.
            if (line[0] == ' ') return true;
            if (!parse_count(cols(line, 3, 3), &count)) return fail("bad count of observation types");
            // Stored per system letter. A later header line inside an event record replaces the
            // count, which then holds for the epochs after it.
            types_v3_[line[0]] = count;
        }
        return true;
    }

    // Checks the two Compact RINEX lines and leaves them out of the output; copying starts at the
    // RINEX VERSION / TYPE line.
    bool read_header()
    {
        std::string_view line;
        if (!next_line(&line) || !label(line).starts_with("CRINEX VERS"))
            return fail("not Compact RINEX: no CRINEX VERS / TYPE line first");
        const std::string_view version = trim(cols(line, 0, 20));
        if (version == "1.0")
            crx_version_ = 1;
        else if (version == "3.0")
            crx_version_ = 3;
        else
            return fail("unsupported Compact RINEX version '" + std::string(version) + "'");
        if (!next_line(&line) || label(line) != "CRINEX PROG / DATE") return fail("no CRINEX PROG / DATE line");

        if (!next_line(&line) || label(line) != "RINEX VERSION / TYPE")
            return fail("no RINEX VERSION / TYPE line after the Compact RINEX lines");
        const std::string_view rinex_version = trim(cols(line, 0, 9));
        const char major = rinex_version.empty() ? ' ' : rinex_version[0];
        // Version 3.0 goes with RINEX 3 or 4, and version 1.0 with RINEX 2 alone.
        if (v3() ? (major != '3' && major != '4') : major != '2')
            return fail("RINEX version '" + std::string(rinex_version) + "' does not go with Compact RINEX " +
                        (v3() ? "3.0" : "1.0"));
        if (cols(line, 20, 1) != "O") return fail("not an observation file");
        // The version line is already in hand, so each pass copies first and reads the next line
        // last; END OF HEADER is therefore copied too.
        for (;;) {
            out_ += line;
            out_ += '\n';
            if (!note_obs_types(line)) return false;
            if (label(line) == "END OF HEADER") return true;
            if (!next_line(&line)) return fail_end("no END OF HEADER");
        }
    }

    bool read_epochs()
    {
        std::string_view raw;
        bool first = true;
        while (next_line(&raw)) {
            // An initialised epoch line starts with '>' in version 3 and with '&' in version 1.
            // The text difference turns that '&' into a blank, which is why the rebuilt version 1
            // line is checked for a leading blank.
            const bool init = !raw.empty() && raw[0] == (v3() ? '>' : '&');
            if (!init && need_init_)
                return fail(first ? "the first epoch line is not initialised"
                                  : "the epoch line after an event record is not initialised");
            first = false;
            // An initialised line is applied to an empty reference, so nothing of the previous
            // epoch line shows through.
            std::string text = apply_text_diff(init ? std::string() : prev_epoch_, raw);
            prev_epoch_ = text;
            // Requiring four more characters guarantees the flag and its three-column count, and
            // also the fixed prefix of 35 or 32 characters that emit_epoch_lines cuts out later.
            const size_t flag_col = v3() ? 31 : 28;
            if (text.empty() || text[0] != (v3() ? '>' : ' ') || text.size() < flag_col + 4)
                return fail("not an epoch line: '" + text + "'");
            const char flag = text[flag_col];
            int count = 0;
            if (flag < '0' || flag > '6') return fail(std::string("bad epoch flag '") + flag + "'");
            if (!parse_count(cols(text, flag_col + 1, 3), &count)) return fail("bad satellite or record count");
            // A new start drops the arcs and flags of all satellites and the clock arc, so every
            // value after it has to open its arc with "n&".
            if (init) {
                sats_.clear();
                clock_ = Arc{};
            }
            need_init_ = false;
            // Flags 2 to 5 announce header lines, with the count giving their number. Flags 0, 1
            // and 6 are followed by a clock line and satellite data, with the count giving the
            // satellites.
            const bool ok = (flag >= '2' && flag <= '5') ? read_event(text, count) : read_data_epoch(text, count);
            if (!ok) return false;
        }
        return true;
    }

    bool read_event(const std::string& text, int count)
    {
        std::string line = text;
        if (options_.epoch_lines == CrxBlanks::kKeep) pad_to(&line, v3() ? 56 : 80);
        emit(line, options_.epoch_lines);
        for (int i = 0; i < count; ++i) {
            std::string_view header;
            if (!next_line(&header))
                return fail_end("event record announces " + std::to_string(count) + " header lines, " +
                                std::to_string(i) + " follow");
            // Header lines are copied unchanged, whatever the blank options say.
            out_ += header;
            out_ += '\n';
            if (!note_obs_types(header)) return false;
        }
        // Nothing carries over an event record: the next epoch line must be initialised, and the
        // arcs start anew.
        need_init_ = true;
        prev_epoch_.clear();
        sats_.clear();
        clock_ = Arc{};
        return true;
    }

    // Reads the clock before writing the epoch line, which contains it, and writes that line
    // before the satellite lines that follow it in the output.
    bool read_data_epoch(const std::string& text, int count)
    {
        const size_t list_col = v3() ? 41 : 32;
        if (v3() && !trim(cols(text, 35, 6)).empty()) return fail("text in the reserved columns 36-41");
        std::string list(cols(text, list_col, std::string::npos));
        const size_t n_sats = static_cast<size_t>(count);
        if (list.size() > 3 * n_sats)
            return fail("epoch line lists more satellites than its count " + std::to_string(count));
        // The text difference trimmed trailing blanks, so the list is padded to three columns per
        // satellite; a name that is still blank means the list is too short for the count.
        pad_to(&list, 3 * n_sats);
        std::vector<std::string> names;
        std::set<std::string> seen;
        for (size_t i = 0; i < n_sats; ++i) {
            std::string name = list.substr(3 * i, 3);
            if (trim(name).empty())
                return fail("epoch line lists fewer satellites than its count " + std::to_string(count));
            // Names are the keys of the saved states, and a second entry would find its state
            // already moved away.
            if (!seen.insert(name).second) return fail("satellite " + name + " listed twice");
            names.push_back(std::move(name));
        }

        std::string_view clock_line;
        if (!next_line(&clock_line)) return fail_end("no clock line");
        const bool has_clock = !clock_line.empty();
        if (has_clock) {
            const std::string why = step_arc(&clock_, clock_line);
            if (!why.empty()) return fail("clock: " + why);
        } else {
            // An empty clock line ends the arc, so the next clock value must start with "n&".
            clock_.live = false;
        }
        if (!emit_epoch_lines(text, names, has_clock)) return false;

        // Only satellites of this epoch enter the new map. One that is absent for a single epoch
        // loses its arcs and flags and must start again.
        std::map<std::string, SatState> now;
        for (const std::string& name : names) {
            // Looks the letter up before indexing, so an unknown system doesn't add an entry to
            // the map.
            const int n_types = v3() ? (types_v3_.count(name[0]) ? types_v3_[name[0]] : 0) : types_v2_;
            if (n_types <= 0) return fail("no observation types for satellite " + name);
            SatState state;
            if (auto it = sats_.find(name); it != sats_.end()) state = std::move(it->second);
            // Discards arcs and flags if the number of types differs, as they would no longer line
            // up with the columns. A new satellite, with no arcs yet, also takes this path.
            if (state.arcs.size() != static_cast<size_t>(n_types)) state = SatState{};
            state.arcs.resize(static_cast<size_t>(n_types));
            std::string_view line;
            if (!next_line(&line)) return fail_end("no data line for satellite " + name);
            if (!read_sat_line(name, line, &state)) return false;
            now[name] = std::move(state);
        }
        sats_ = std::move(now);
        return true;
    }

    bool emit_epoch_lines(const std::string& text, const std::vector<std::string>& names, bool has_clock)
    {
        const bool keep = options_.epoch_lines == CrxBlanks::kKeep;
        std::string clock;
        // The clock is held as an integer, in units of the last printed decimal: 12 decimals in 15
        // columns for version 3, 9 in 12 columns otherwise.
        if (has_clock && !format_fixed(clock_.diff[0], v3() ? 12 : 9, v3() ? 15 : 12, &clock))
            return fail("clock offset too wide for its field");
        if (options_.negative_clock == CrxDecodeOptions::NegativeClock::kNoLeadingZero) {
            const size_t at = clock.find("-0.");
            // Replaces three characters by three, so the column width holds: "-0.000000123"
            // becomes " -.000000123".
            if (at != std::string::npos) clock.replace(at, 3, " -.");
        }
        if (v3()) {
            // Cuts off the satellite list, as version 3 output names each satellite on its own
            // data line.
            std::string line = text.substr(0, 35);
            if (has_clock) {
                pad_to(&line, 41);
                line += clock;
            } else if (keep) {
                pad_to(&line, 56);
            }
            emit(line, options_.epoch_lines);
            return true;
        }
        // RINEX 2: 12 satellites a line, the clock at column 69 of the first.
        const size_t n_lines = names.empty() ? 1 : (names.size() + 11) / 12;
        // Rounding up gives 2 lines for 13 satellites and 3 for 25; an epoch without satellites
        // still gets its one line.
        for (size_t k = 0; k < n_lines; ++k) {
            std::string line = k == 0 ? text.substr(0, 32) : std::string(32, ' ');
            for (size_t i = 12 * k; i < names.size() && i < 12 * k + 12; ++i) line += names[i];
            if (k == 0 && has_clock) {
                pad_to(&line, 68);
                line += clock;
            } else if (keep) {
                pad_to(&line, k == 0 ? 80 : 68);
            }
            emit(line, options_.epoch_lines);
        }
        return true;
    }

    // One satellite's data line: as many fields as types, each followed by a
    // blank, then the text difference of its flags.
    bool read_sat_line(const std::string& name, std::string_view line, SatState* state)
    {
        const size_t n = state->arcs.size();
        size_t pos = 0;
        std::vector<std::string> fields(n);
        for (size_t i = 0; i < n; ++i) {
            std::string_view field;  // empty: the value is missing, its arc ends
            if (pos < line.size()) {
                // One blank ends a field, so two in a row mean a missing value: "3&100  5" holds
                // "3&100", an empty field and "5".
                size_t end = line.find(' ', pos);
                if (end == std::string_view::npos) end = line.size();
                field = line.substr(pos, end - pos);
                pos = end + 1;
            } else {
                // Past the end of the line, all remaining fields are empty and so is the flag
                // difference, which leaves the saved flags unchanged.
                pos = line.size() + 1;
            }
            if (field.empty()) {
                // A gap ends the arc, and a bare difference after it is rejected until a new "n&"
                // field arrives.
                state->arcs[i].live = false;
                continue;
            }
            const std::string why = step_arc(&state->arcs[i], field);
            if (!why.empty()) return fail("satellite " + name + ", value " + std::to_string(i + 1) + ": " + why);
            // The arc counts thousandths: 20000000123 prints as 20000000.123.
            if (!format_fixed(state->arcs[i].diff[0], 3, 14, &fields[i]))
                return fail("satellite " + name + ", value " + std::to_string(i + 1) + " too wide for F14.3");
        }
        state->flags = apply_text_diff(state->flags, cols(line, pos, std::string_view::npos));
        // Each value has two flag characters, so a longer text cannot belong to these types.
        if (state->flags.size() > 2 * n)
            return fail("satellite " + name + ": flags longer than " + std::to_string(2 * n) + " characters");
        if (state->flags.find_first_not_of(" 0123456789") != std::string::npos)
            return fail("satellite " + name + ": flag other than a digit in '" + state->flags + "'");
        // Pads a copy, so that substr finds two characters for each value while the saved
        // reference stays trimmed.
        std::string flags = state->flags;
        pad_to(&flags, 2 * n);

        std::string out = v3() ? name : std::string();
        for (size_t i = 0; i < n; ++i) {
            out += fields[i].empty() ? std::string(14, ' ') : fields[i];
            out += flags.substr(2 * i, 2);
            // RINEX 2 output breaks after every fifth value and after the last: 7 types give lines
            // of 5 and 2 values, while 10 give two lines and no empty third.
            if (!v3() && (i % 5 == 4 || i + 1 == n)) {
                emit(out, options_.obs_lines);
                out.clear();
            }
        }
        if (v3()) emit(out, options_.obs_lines);
        return true;
    }

    const CrxDecodeOptions options_;
    std::vector<std::string_view> lines_;
    size_t next_ = 0;  // lines read so far
    int crx_version_ = 0;
    int types_v2_ = 0;
    std::map<char, int> types_v3_;
    std::string prev_epoch_;
    // Starts true, so the first epoch line has to be initialised too.
    bool need_init_ = true;
    std::map<std::string, SatState> sats_;  // satellites of the last epoch
    Arc clock_;
    std::string out_;
    std::string error_;
};

}  // namespace

// Uses a new decoder for each call, so nothing carries over between texts, and the input needs to
// live only until the call returns.
bool crx_decode(const std::string& crx_text, std::string* rinex_text, std::string* error,
                const CrxDecodeOptions& options)
{
    return Decoder(crx_text, options).run(rinex_text, error);
}

}  // namespace g17test
