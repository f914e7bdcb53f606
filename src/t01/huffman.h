// Fixed Huffman byte coder of T01 streams: 257 symbols (bytes and the end
// symbol 256) coded with one process-wide code built from fixed weights.
#pragma once

#include <cstddef>
#include <cstdint>

enum { HUFF_SYMBOLS = 257, HUFF_END_SYMBOL = 256, HUFF_EXPAND_END = 255 };

struct HuffNode {
    uint16_t symbol;  // 0 for inner nodes
    uint32_t weight;  // inner node: sum of its children
    HuffNode* left;   // bit 1
    HuffNode* right;  // bit 0
    HuffNode* parent;
    HuffNode* next;   // working list during construction
    HuffNode* prev;
};

struct HuffCode {
    HuffNode* leaf;
    uint16_t symbol;
    uint32_t weight;
    uint8_t bits;       // codeword length
    uint16_t codeword;  // first bit to send is bit (bits - 1)
};

// Bit accumulator of an encoding stream, owned by the caller.
struct HuffAccumulator {
    uint8_t pending;  // bits waiting, 0 to 7
    uint8_t partial;  // the pending bits in its low bits
};

extern const uint32_t huffWeights[HUFF_SYMBOLS];
extern HuffCode codeArray[HUFF_SYMBOLS];
extern unsigned long numUncompressedBits;
extern unsigned long numCompressedBits;

int HuffmanInit();
int HuffmanClose();
// Root of the built tree, or null before HuffmanInit / after HuffmanClose.
const HuffNode* HuffmanRoot();

// Decodes one input byte, walking from *walker; returns the bytes written to
// out (at most 3 with this code), or HUFF_EXPAND_END on the end symbol. With
// reset nonzero it only puts the walker on the root. Without a built code it
// decodes nothing and returns 0.
int HuffmanExpandByte(const HuffNode** walker, uint8_t byte, uint8_t* out, int reset);
// Decodes a run of input bytes as HuffmanExpandByte would one at a time,
// appending the decoded bytes to out. Stops before the first input byte
// whose decoded bytes do not fit in the room left (the walker stays before
// it), or after the byte that holds the end symbol (*ended set, the walker on
// the root, the bytes that byte decoded before the end symbol dropped).
// Returns the input bytes taken; *written tells the bytes written. Bytes of
// out past *written but within room may be overwritten.
size_t HuffmanExpandRun(const HuffNode** walker, const uint8_t* in, size_t n, uint8_t* out, size_t room,
                        size_t* written, int* ended);
// Appends a symbol's codeword; writes completed bytes to out (may be null)
// and returns their number. With flush nonzero writes the pending bits padded
// with zeros and returns 1, or 0 when nothing was pending.
int HuffmanCompressByte(HuffAccumulator* acc, uint16_t symbol, uint8_t* out, int flush);
uint16_t HuffmanCompressRecord(HuffAccumulator* acc, const uint8_t* bytes, uint8_t* out, uint16_t count);

void PrintStatistics();
void PrintCodewords(const HuffNode* list);
