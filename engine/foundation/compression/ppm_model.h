#pragma once
// The PPM coder body: a PPMd variant G context model (binary contexts,
// secondary escape estimation, rescaling, successor creation) over the
// 12-byte-unit sub-allocator, driving a carry-less range coder. The model is
// built afresh for each call and restarts from scratch whenever its memory is
// used up; encoder and decoder make the same decisions, so they restart at
// the same points.
//
// Thread-safety: all state lives in one object per call; calls may run in
// parallel.

#include <cstdint>

namespace compression {

// What a call did, for tests and tuning.
struct PPMBodyStats {
  uint32_t Restarts = 0;  // times the model memory ran out and the model started afresh
};

// Codes In[0..InSize) followed by the end code into Out[0..OutCapacity).
// Returns the number of bytes written, or 0 when the memory cannot be had or
// the output would not fit.
uint32_t PPMEncodeBody(const uint8_t* In, uint32_t InSize, uint8_t* Out, uint32_t OutCapacity, int Order,
                       uint32_t MemoryBytes, PPMBodyStats* Stats = nullptr);

// Decodes until the end code. Returns the number of bytes decoded, or 0 when
// the memory cannot be had, the data would run past OutCapacity, or the
// range coder meets a state that no encoder produces. Input bytes beyond
// InSize read as 0xFF.
uint32_t PPMDecodeBody(const uint8_t* In, uint32_t InSize, uint8_t* Out, uint32_t OutCapacity, int Order,
                       uint32_t MemoryBytes, PPMBodyStats* Stats = nullptr);

}  // namespace compression
