// Settings carried by text records (record 16, sub-type 0xC7): "key:value"
// texts that name the RINEX header's observer, agency, marker and antenna,
// the measurement interval and the reference position.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "convert/convert_internal.h"

char observerName[21];
char agencyName[41];

namespace {

enum class Setting : uint8_t {
    Observer, Agency, ApcHeight, AntennaType, Interval, AntennaSerial, StationName, StationCode, StationLLH,
};

struct SettingKey {
    std::string_view key;
    Setting setting;
};

constexpr SettingKey kSettings[] = {
    {"observerName", Setting::Observer},
    {"agencyName", Setting::Agency},
    {"AntennaApcHeight", Setting::ApcHeight},
    {"AntennaType", Setting::AntennaType},
    {"SessionMeasIntervalMsecs", Setting::Interval},
    {"AntennaSerialNumber", Setting::AntennaSerial},
    {"RefStationName", Setting::StationName},
    {"RefStationCode", Setting::StationCode},
    {"RefStationLLH", Setting::StationLLH},
};

// Copies at most width characters of the value and a NUL into a field of
// width + 1 bytes.
template <size_t N> void copy_text(char (&field)[N], const char* value)
{
    const size_t n = strnlen(value, N - 1);
    std::memcpy(field, value, n);
    std::memset(field + n, 0, N - n);
}

// A whole decimal integer within [lo, hi]; false leaves *out alone.
bool parse_integer(const char* text, long long lo, long long hi, long long* out)
{
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE || v < lo || v > hi) return false;
    *out = v;
    return true;
}

void apply(ConvertBuffer* cb, Setting setting, const char* value)
{
    long long n = 0;
    switch (setting) {
    case Setting::Observer: copy_text(observerName, *value ? value : "GNSS Observer"); break;
    case Setting::Agency: copy_text(agencyName, *value ? value : "Survey Agency"); break;
    case Setting::ApcHeight: std::sscanf(value, "%lf", &cb->AntennaApcHeight); break;
    case Setting::AntennaType:
        if (parse_integer(value, INT16_MIN, INT16_MAX, &n)) cb->AntennaType = static_cast<int16_t>(n);
        break;
    case Setting::Interval:
        if (parse_integer(value, 0, UINT32_MAX, &n)) {
            cb->SessionMeasIntervalMsecs = static_cast<uint32_t>(n);
            cb->rinex.headerIntervalMs = static_cast<uint32_t>(n);
        }
        break;
    case Setting::AntennaSerial: copy_text(cb->AntennaSerialNumber, value); break;
    case Setting::StationName: copy_text(cb->RefStationName, value); break;
    case Setting::StationCode: copy_text(cb->RefStationCode, value); break;
    case Setting::StationLLH: {
        double llh[3];
        if (std::sscanf(value, "%lf,%lf,%lf", &llh[0], &llh[1], &llh[2]) == 3) {
            std::memcpy(cb->refPosition, llh, sizeof llh);
            cb->refPositionPresent = 1;
        }
        break;
    }
    }
}

}  // namespace

void apply_text_settings(ConvertBuffer* cb)
{
    // The text is the (length byte - 7) bytes behind the four head bytes; a
    // shorter record or one whose text runs past its frame says nothing.
    const t01_record_buf_t& rec = cb->record;
    const uint8_t length = rec.buf[1];
    if (length < 7 || 4u + (length - 7u) > rec.count) return;
    const std::string_view text(reinterpret_cast<const char*>(rec.buf + 4), length - 7u);
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos) return;
    const std::string_view key = text.substr(0, colon);
    char value[256];
    const std::string_view v = text.substr(colon + 1);
    std::memcpy(value, v.data(), v.size());
    value[v.size()] = '\0';
    for (const SettingKey& k : kSettings) {
        if (k.key == key) {
            apply(cb, k.setting, value);
            return;
        }
    }
}
