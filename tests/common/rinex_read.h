// Minimal RINEX observation reader for the tests (versions 2.x and 3.x):
// every epoch's satellites and their values, keyed by epoch time and
// satellite, so that files written by different programs can be compared.
// Event records (flags 2 to 5) are skipped, type records among them taken.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace g17test {

struct RinexValue {
    std::string code;  // observation code as the file names it ("C1", "L2C", ...)
    double value;
    int lli;  // 0 when blank
};

// Epoch key: "yyyy mm dd hh mm ss.sssssss" (two-digit years taken as 20yy).
// Satellite: letter and two digits ("G01").
using RinexEpochs = std::map<std::string, std::map<std::string, std::vector<RinexValue>>>;

struct RinexObsFile {
    double version = 0;
    RinexEpochs epochs;
    int eventRecords = 0;
};

// Reads a whole observation text; false with *error set on what it cannot read.
bool read_rinex_obs(const std::string& text, RinexObsFile* file, std::string* error);

}  // namespace g17test
