// Files of the example programs: the source, opened only when it is a
// regular file, and the outputs, written through the converter's output layer
// (a temporary name beside each output, renamed into place only when the run
// succeeds), with every failure said in one line on stderr:
//   PROGRAM: FILE: what went wrong[: OS reason]
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "download/output_file.h"

// One line on stderr about `file`; `reason` (may be null) follows the words.
void say(const char* program, const std::string& file, const std::string& words, const char* reason = nullptr);

// Opens the source for reading when it is a regular file (or a link to one),
// gives it a large stdio buffer held in `buffer`, and keeps its identity in
// `kept`; says why and returns null otherwise. *size receives its size.
FILE* open_source(const char* program, const std::string& name, std::unique_ptr<char[]>& buffer,
                  std::vector<KeptFile>& kept, long long* size);

// The outputs of one run, each created under a temporary name.
struct ProgramOutputs {
    const char* program;
    std::vector<KeptFile> sources;  // files no output may take the name of
    std::vector<OutputFile> files;
};

// Refuses an output that names a source or another output of the run, then
// creates every temporary; says why and removes what it made on failure.
// Outputs are made in the order of `names`.
bool outputs_create(ProgramOutputs& outs, const std::vector<std::string>& names);
// Closes every output; when all were written, renames each that holds bytes
// into place (an empty one is dropped and what has its name stays). On any
// failure every temporary is removed, the first failure said, and false
// returned.
bool outputs_finish(ProgramOutputs& outs);
// Removes every temporary: the run failed, what had the outputs' names stays.
void outputs_abandon(ProgramOutputs& outs);
