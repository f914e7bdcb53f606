// Layout walks of the DAT records with a file form of their own, shared by the
// files of the DAT layout walker; not an interface.
#pragma once

#include "t01/dat_layout.h"

namespace g17 {

// The body as it stands, from place `from` of the record.
inline void as_it_stands(DatWalk& w, size_t from = 0)
{
    w.take(from, w.body_length() > from ? w.body_length() - from : 0);
}

void dat_walk26(DatWalk& w);
void dat_walk27(DatWalk& w);
void dat_walk28(DatWalk& w);
void dat_walk29(DatWalk& w);
void dat_walk30(DatWalk& w);
void dat_walk32(DatWalk& w);
void dat_walk33(DatWalk& w);

}  // namespace g17
