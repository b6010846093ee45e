// SPDX-License-Identifier: MIT
// The one change that the library's readers make to a stream's state.
//
// Internal to the library; not installed.
#ifndef ZELUTILS_STREAM_STATE_H
#define ZELUTILS_STREAM_STATE_H

#include "rwstream/vstream.h"

namespace zel::detail {

// Adds the fail bit to the state of s; the other bits stay.
inline void SetFailBit(rw::RWvios& s) { s.clear(s.rdstate() | rw::kFailBit); }

}  // namespace zel::detail

#endif  // ZELUTILS_STREAM_STATE_H
