// The DAT writer's write latch: every DAT record write goes through
// unpk_fwrite; the first short write latches error 15 and every later write of
// the download is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

size_t unpk_fwrite(const void* data, size_t size, size_t count, FILE* file);
// 0, or 15 after a short write.
int16_t unpk_write_error();
void unpk_reset_write_error();
