// Writes the sample R00 file that the repository ships (samples/sample.r00).
#include <cstdio>

#include "common/r00_build.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : "samples/sample.r00";
    if (!g17test::write_file(path, g17test::sample_r00())) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}
