// Writes the sample files that the repository ships, sample.r00 and
// sample.t02, into a folder (default samples).
#include <cstdio>
#include <string>

#include "common/r00_build.h"
#include "convert/sample_t02.h"

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "samples";
    for (const auto& [name, bytes] : {std::pair{"/sample.r00", g17test::sample_r00()},
                                      std::pair{"/sample.t02", g17test::sample_t02()}}) {
        if (!g17test::write_file(dir + name, bytes)) {
            std::fprintf(stderr, "cannot write %s%s\n", dir.c_str(), name);
            return 1;
        }
    }
    return 0;
}
