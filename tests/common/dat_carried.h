// DAT records 27 and 29 and their twins that went through record 35
// (subtypes 9 and 2): the in-memory images rebuilt from a DAT file's record,
// the DAT file length an image gives by the file layout, and the comparison
// of every field that both forms carry.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "t01/dat_records.h"

namespace g17test {

// In-memory image of a DAT file record 27 or 29 (header included in
// `record`); false when the record does not hold what its flags announce.
bool dat_rec27_from_file(const std::vector<uint8_t>& record, dat_rec27_t* out);
bool dat_rec29_from_file(const std::vector<uint8_t>& record, dat_rec29_t* out);

// Length of the file record a DAT writer makes of an image, header included,
// from the flags and counts alone (not the image's length bytes).
int dat_file_length27(const dat_rec27_t& r);
int dat_file_length29(const dat_rec29_t& r);

// `via` is `source` after record 35: equal in every field the conversions
// carry, the recomputed floats within float precision, and the fields the
// conversions set as they define them.
::testing::AssertionResult same_carried_fields27(const dat_rec27_t& source, const dat_rec27_t& via);
::testing::AssertionResult same_carried_fields29(const dat_rec29_t& source, const dat_rec29_t& via);

}  // namespace g17test
