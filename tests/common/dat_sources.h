// Sources whose DAT files hold every DAT record type and sub-type that
// gavrel17 writes: an R00 file with every raw record the DAT writer knows and
// T0x streams of plain, navigation and auxiliary records, with the options
// that let every type through (-g clears the record filter).
#pragma once

#include <string>
#include <vector>

#include "common/test_util.h"

namespace g17test {

// The shipped sample and the raw records it lacks.
Bytes r00_every_dat_type();
// T01 navigation and auxiliary records of every sub-type the DAT writer writes.
std::vector<Bytes> t0x_aux_frames();
// Plain records of `epochs` epochs, then the auxiliary ones.
Bytes t0x_every_dat_type(int epochs);

// A source, its file name and the options of its run.
struct DatSource {
    Bytes bytes;
    std::string name;
    std::vector<std::string> options;
};
// The runs whose DAT files together hold every type: the R00 source with
// -d -g, the T0x source with -d -g and with -d -o+ (records 27 and 29
// converted as well).
std::vector<DatSource> every_dat_type_runs();
// The DAT file a run of gavrel17 leaves (empty when none).
Bytes run_to_dat(const DatSource& source);

}  // namespace g17test
