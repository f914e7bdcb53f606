// Carrier tables of the record-27 signal types.
#include "t01/signal_tables.h"

#include <array>

namespace {

// Wavelengths are kept as the literal values the records were built with;
// each equals c / f of its row.
constexpr std::array<r27_signal_row, 10> kFixedRows{{
    {0, 1575.42e6, 0.19029367279836487},
    {1, 1227.60e6, 0.24421021342456825},
    {2, 1176.45e6, 0.25482804879085386},
    {3, 1207.14e6, 0.2483493695843067},
    {4, 1191.795e6, 0.251547000952345},
    {5, 1278.75e6, 0.23444180488758554},
    {6, 1561.098e6, 0.19203948631027648},
    {7, 1268.52e6, 0.2363324646044209},
    {8, 1589.742e6, 0.188579315385767},
    {10, 9752.0e6, 0.03074163843314192},
}};

const r27_signal_row* fixed_row(uint8_t signalType)
{
    for (const r27_signal_row& r : kFixedRows)
        if (r.signalType == signalType) return &r;
    return nullptr;
}

// FDMA carriers: base + step * channel for the two banded signals, one fixed
// CDMA carrier for type 9; 0 for the others, which fall back to the fixed rows.
double fdma_frequency(uint8_t signalType, int8_t channel)
{
    switch (signalType) {
    case 0: return 1602.0e6 + 0.5625e6 * channel;
    case 1: return 1246.0e6 + 0.4375e6 * channel;
    case 9: return 1202.025e6;
    default: return 0.0;
    }
}

}  // namespace

double computeSignalFrequency(uint8_t system, uint8_t signalType, int8_t channel)
{
    if (system == kFdmaSystemType) {
        double f = fdma_frequency(signalType, channel);
        if (f > 0.0) return f;
    }
    const r27_signal_row* r = fixed_row(signalType);
    return r ? r->frequencyHz : 0.0;
}

double computeSignalWavelength(uint8_t system, uint8_t signalType, int8_t channel)
{
    if (system == kFdmaSystemType) {
        double f = fdma_frequency(signalType, channel);
        if (f > 0.0) return kSpeedOfLight / f;
    }
    const r27_signal_row* r = fixed_row(signalType);
    return r ? r->wavelength : 0.0;
}

const r27_signal_row* r27_fixed_signal_rows(int* count)
{
    *count = static_cast<int>(kFixedRows.size());
    return kFixedRows.data();
}
