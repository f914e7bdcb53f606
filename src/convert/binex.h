// BINEX writer: forward records (big-endian, sync 0xE2) of measurement
// epochs (record 0x7F-05) from the record-27 expanders and from record 35
// subtype 9, and of broadcast ephemerides (record 0x01) for output type 15.
// Every record is appended to the caller's ConvertOut.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/convert_out.h"
#include "convert/rinex_obs.h"
#include "t01/dat_records.h"

// ---- record frame
// Record: 0xE2, record ID, message length (ubnxi), message (subrecord ID
// first), checksum over record ID, length and message: a 1-byte XOR while
// those hold at most 127 bytes, a CRC-16 up to 4,095, a CRC-32 up to
// 1,048,575 (the public BINEX definition); a longer record is refused.
inline constexpr size_t BINEX_MAX_CHECKED = 1048575;

// Begins a record at the end of `out`: sync, ID and room for a 2-byte
// length. Returns the record's start, to hand to finishBinexRecord.
size_t startBinexRecord(ConvertOut* out, uint8_t recordId);
// Ends the record begun at `start` whose message follows the reserved
// length: writes the length in its shortest ubnxi form (moving the message)
// and the checksum. Returns the record's size; 0 when the record was
// refused or did not fit (then it is removed again, or `out` has overflowed).
size_t finishBinexRecord(ConvertOut* out, size_t start);
// BINEX unsigned integer of 1 to 4 bytes (values below 2^29); its size.
void putBinexUBNXI(ConvertOut* out, uint32_t value);
size_t binexUBNXISize(uint32_t value);
// A text field of a metadata message: the field ID and the text's length as
// ubnxi, then the text without its NUL (a null text counts as empty). A
// field ID or text length beyond the ubnxi range (2^29 up) writes nothing.
void putBinexFieldString(ConvertOut* out, uint32_t fieldId, const char* text);
// CRC-16/CCITT (polynomial 0x1021, no reflection, no final XOR) continued
// from `crc`: "abc" from 0 gives 0x9DD6. CRC-32 of polynomial 0x04C11DB7 in
// the same form.
uint16_t formBINEXCRC(const uint8_t* bytes, size_t count, uint16_t crc = 0);
uint32_t formBINEXCRC32(const uint8_t* bytes, size_t count, uint32_t crc = 0);

// ---- tables of the measurement epochs (systems numbered 0 GPS, 1 SBAS,
// 2 GLONASS, 3 Galileo, 4 QZSS, 5 BeiDou, 6 and up as the records give them)
// BINEX system: GPS 0, GLONASS 1, SBAS 2, Galileo 3, BeiDou 4, QZSS 5, 6
// as 6, any other 15.
uint8_t getBINEXSystem(uint8_t system);
// Carrier wavelength in metres of a band; 1.0 for a band the system lacks.
double getWavelength(uint8_t system, uint8_t band, int8_t channel);
// BINEX observation code of a band and tracking type (0 for a pair without
// one); *mark is set for the codes that carry the satellite's mark flag.
uint8_t getBINEXType(uint8_t system, uint8_t band, uint8_t trackingType, bool* mark);

// ---- measurement epochs (record 0x7F-05)
// Record-27 expander hook (state = the RinexObsState); output through
// state->out. At most 64 satellites and 7 signals per satellite are carried,
// and only satellites numbered within their system (SBAS 120-158, QZSS
// 193-202, 1-255 elsewhere); what is beyond is dropped and noted in
// state->w.status (T01_REFUSED_RECORD);
// a plain record that cannot be read sets T01_LENGTH_ERROR there.
void BINEXparseRT27(void* state, const uint8_t* compact, const uint8_t* plain, uint16_t plainLength);
// One record 35 subtype 9 epoch; output through state->out.
void BINEXparseRec35sub9(const rec35_sub9* measurements, RinexObsState* state);

// ---- broadcast ephemerides (record 0x01) from the decoded records: record
// 21 (GPS, 0x01-01) and record 28 of sub-type 2 (GLONASS, 0x01-02), 4
// (Galileo, 0x01-04), 5 (QZSS, 0x01-06) and 11 (BeiDou, 0x01-05). Each
// returns the record's size (0: nothing written).
size_t formatBinexGpsEphemeris(const dat_rec21_t* eph, ConvertOut* out);
size_t formatBinexGlonassEphemeris(const dat_rec28_t* eph, ConvertOut* out);
size_t formatBinexGalileoEphemeris(const dat_rec28_t* eph, ConvertOut* out);
size_t formatBinexQzssEphemeris(const dat_rec28_t* eph, ConvertOut* out);
size_t formatBinexCompassEphemeris(const dat_rec28_t* eph, ConvertOut* out);
