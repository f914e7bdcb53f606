// Test support of the encoder: a state as its owner holds it, whose output
// function keeps every delivery, with the DAT record slots allocated as
// separate blocks of their exact sizes (a write past one is an
// address-sanitizer report). Tests that use it link g17_encode.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/test_util.h"
#include "encode/dat_encode.h"

namespace g17test {

struct EncodeState {
    dat_encode_t* s;
    std::vector<Bytes> deliveries;

    explicit EncodeState(uint8_t mode = ENCODE_STORED, uint8_t level = 0)
        : s(static_cast<dat_encode_t*>(std::calloc(1, sizeof(dat_encode_t))))
    {
        initDATEncodeState(s);
        s->compressionMode = mode;
        s->level = level;
        s->outputFunction = capture;
        s->outputArgument = this;
    }
    ~EncodeState()
    {
        for (int i = 0; i < T01_DAT_SLOTS; ++i) {
            if (i == SLOT_REC35 && s->datSlots[i]) {
                uint8_t err = 0;
                free_rec35(static_cast<rec35_t*>(s->datSlots[i]), &err);
            }
            std::free(s->datSlots[i]);
        }
        freeDATEncodeState(s);
        std::free(s);
    }
    EncodeState(const EncodeState&) = delete;
    EncodeState& operator=(const EncodeState&) = delete;

    static int capture(const uint8_t* bytes, uint32_t length, void* self)
    {
        static_cast<EncodeState*>(self)->deliveries.emplace_back(bytes, bytes + length);
        return 0;
    }

    // Gives every slot a zeroed structure of its type.
    void alloc_slots()
    {
        for (int i = 0; i < T01_DAT_SLOTS; ++i)
            if (const size_t n = dat_slot_record_size(i)) s->datSlots[i] = std::calloc(1, n);
    }
    template <class T> T* rec(int type) { return static_cast<T*>(s->datSlots[dat_slot_of(type)]); }
    const dat_header_t& header() const { return *static_cast<const dat_header_t*>(s->datSlots[SLOT_HEADER]); }

    // Puts a frame in the finished-record buffer.
    void set_record(const Bytes& frame)
    {
        std::memset(&s->record, 0, sizeof s->record);
        const size_t n = std::min<size_t>(frame.size(), T01_RECORD_MAX);
        if (n) std::memcpy(s->record.buf, frame.data(), n);
        s->record.count = static_cast<uint16_t>(frame.size());
    }
    int store(const Bytes& frame, uint8_t* status)
    {
        set_record(frame);
        return store_zipped_t01buf(s, status);
    }
    Bytes stream() const
    {
        Bytes all;
        for (const Bytes& d : deliveries) all.insert(all.end(), d.begin(), d.end());
        return all;
    }
};

}  // namespace g17test
