// Notes of the libraries: a failure or a limit said in one line while the
// work goes on. They go to standard error, never standard output, which may
// carry a program's data (an output written to a pipe).
#pragma once

void library_note(const char* format, ...) __attribute__((format(printf, 1, 2)));
