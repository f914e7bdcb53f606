// Fixed Huffman byte coder. The construction order and its tie-breaks decide
// every codeword, so it is kept exactly: leaves pushed 0..256 at the head of a
// list, a stable selection sort by weight, the two lightest joined (first is
// the left child) and the new node put at the head before sorting again.
#include "t01/huffman.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>

constexpr uint32_t huffWeights[HUFF_SYMBOLS] = {
    1515815, 241282, 400337, 386328, 187548, 74852,  83794,  126506, 133977, 66051,  57172,  142794, 59457,  58406,  67332,  54038,
    65758,   54495,  72029,  57270,  52808,  52701,  44938,  42282,  36101,  103419, 27786,  30895,  31097,  33340,  36110,  65250,
    483684,  37535,  840755, 156112, 92100,  58501,  54624,  38189,  38148,  25178,  91797,  22714,  20314,  18825,  18698,  19699,
    145805,  17260,  18033,  18909,  20866,  17443,  19281,  18506,  22113,  19906,  19280,  30858,  18130,  18163,  17638,  37031,
    154786,  17338,  101712, 16846,  30444,  17159,  17615,  21138,  68709,  17040,  15272,  15878,  16448,  17467,  16608,  17580,
    83717,   17441,  16108,  16380,  16027,  16996,  17077,  18151,  19685,  15030,  14718,  15676,  15051,  15298,  14948,  31936,
    53826,   23546,  32911,  21363,  14291,  13434,  55692,  21594,  29185,  13325,  12344,  13144,  12754,  13863,  12396,  12946,
    44596,   13855,  13409,  12509,  12229,  11729,  11994,  12736,  12269,  15160,  14369,  21426,  12666,  11759,  11742,  28967,
    94807,   80320,  54724,  63876,  52727,  50806,  121922, 58835,  72122,  45937,  44144,  43163,  41795,  39933,  39158,  38281,
    53258,   35315,  33134,  37265,  29358,  31772,  28862,  31367,  25198,  26645,  24447,  25876,  21268,  22360,  21147,  36912,
    29806,   19685,  18594,  20184,  16136,  16754,  16523,  17927,  15259,  15369,  68458,  17399,  14701,  14624,  13957,  18510,
    23344,   16507,  14111,  15534,  13698,  13079,  13310,  84860,  13452,  37645,  17685,  52930,  12851,  13049,  12853,  21813,
    59472,   13223,  13389,  12202,  11910,  12585,  12029,  11866,  13153,  12267,  12528,  11366,  11484,  11863,  11096,  11711,
    17781,   12107,  11007,  11765,  11503,  11404,  11182,  11536,  14909,  11300,  11518,  11571,  12147,  11722,  10871,  87646,
    18396,   11444,  10519,  10927,  11236,  11350,  10544,  11442,  12400,  11489,  10212,  11277,  11565,  11763,  10622,  12232,
    16357,   34490,  10582,  13760,  20561,  14805,  11863,  13739,  18073,  36431,  15534,  24556,  49215,  90589,  32972,  424505,
    1,
};

HuffCode codeArray[HUFF_SYMBOLS];
unsigned long numUncompressedBits;
unsigned long numCompressedBits;

namespace {

// The code is fixed by the weights, so the tree, the codewords and the
// decoding table are all built at compile time; HuffmanInit and HuffmanClose
// only open and close the use of them.

enum { HUFF_NODES = 2 * HUFF_SYMBOLS - 1, HUFF_INNER = HUFF_SYMBOLS - 1, HUFF_ROOT = HUFF_NODES - 1 };
constexpr uint16_t kNoNode = 0xFFFF;

// The code tree by node number: leaves 0..256 are the symbols, inner nodes
// follow in the order they are made, the root last.
struct CodeTree {
    uint32_t weight[HUFF_NODES];
    uint16_t left[HUFF_NODES];   // bit 1
    uint16_t right[HUFF_NODES];  // bit 0
    uint16_t parent[HUFF_NODES];
};

// The working list of the construction: node numbers from `head` to `tail`.
struct WorkList {
    uint16_t node[HUFF_SYMBOLS];
    int head = 0, tail = 0;
};

// Stable sort by ascending weight: as the selection sort that repeatedly takes
// the first node of least weight from the unsorted rest, equal weights keep
// their list order.
constexpr void SortList(const CodeTree& t, WorkList& list)
{
    for (int i = list.head + 1; i < list.tail; ++i) {
        const uint16_t n = list.node[i];
        int j = i;
        for (; j > list.head && t.weight[list.node[j - 1]] > t.weight[n]; --j) list.node[j] = list.node[j - 1];
        list.node[j] = n;
    }
}

// Joins the two lightest nodes under a new inner node (the first is its left
// child) until one node is left. The list stays sorted, so sorting it again
// with the new node at its head puts that node before the first node of at
// least its weight.
constexpr void MakeTree(CodeTree& t, WorkList& list)
{
    for (uint16_t inner = HUFF_SYMBOLS; list.tail - list.head >= 2; ++inner) {
        const uint16_t a = list.node[list.head], b = list.node[list.head + 1];
        t.weight[inner] = t.weight[a] + t.weight[b];
        t.left[inner] = a;
        t.right[inner] = b;
        t.parent[inner] = kNoNode;
        t.parent[a] = t.parent[b] = inner;
        list.head += 1;
        int at = list.head + 1;
        while (at < list.tail && t.weight[list.node[at]] < t.weight[inner]) ++at;
        for (int k = list.head; k + 1 < at; ++k) list.node[k] = list.node[k + 1];
        list.node[at - 1] = inner;
    }
}

constexpr CodeTree build_tree()
{
    CodeTree t{};
    WorkList list;
    // Leaves pushed 0..256 at the head of the list: it runs 256, 255, ..., 0.
    for (int s = 0; s < HUFF_SYMBOLS; ++s) {
        t.weight[s] = huffWeights[s];
        t.left[s] = t.right[s] = t.parent[s] = kNoNode;
        list.node[HUFF_SYMBOLS - 1 - s] = static_cast<uint16_t>(s);
    }
    list.tail = HUFF_SYMBOLS;
    SortList(t, list);
    MakeTree(t, list);
    return t;
}

constexpr CodeTree kTree = build_tree();
static_assert(kTree.parent[HUFF_ROOT] == kNoNode && kTree.left[HUFF_ROOT] != kNoNode, "one tree, the root last");

// Codeword of each symbol: from its leaf up to the root, bit k set when the
// node is its parent's left child; the bit count is the leaf's depth.
struct CodeWords {
    uint8_t bits[HUFF_SYMBOLS];
    uint16_t codeword[HUFF_SYMBOLS];
};

constexpr CodeWords AssignCodewords(const CodeTree& t)
{
    CodeWords c{};
    for (int s = 0; s < HUFF_SYMBOLS; ++s) {
        int k = 0;
        for (uint16_t n = static_cast<uint16_t>(s); t.parent[n] != kNoNode; n = t.parent[n], ++k)
            if (t.left[t.parent[n]] == n) c.codeword[s] = static_cast<uint16_t>(c.codeword[s] | (1u << k));
        c.bits[s] = static_cast<uint8_t>(k);
    }
    return c;
}

constexpr CodeWords kCodes = AssignCodewords(kTree);
static_assert(kCodes.bits[0] == 3 && kCodes.codeword[0] == 0x4, "symbol 0 codes to 100");
static_assert(kCodes.bits[HUFF_END_SYMBOL] == 11 && kCodes.codeword[HUFF_END_SYMBOL] == 0x5CF, "end symbol");

// One step of the walk: bit 1 goes left, bit 0 right (kNoNode from a leaf).
constexpr uint16_t CheckNode(uint16_t node, int bit) { return bit ? kTree.left[node] : kTree.right[node]; }

// Decoding of one input byte from a tree position, as one 64-bit step:
// the inner node where the walk stands after it (times 256, so that the next
// table index is this OR the next byte), the count of symbols completed (a
// code of 3 bits or more completes at most 3 in 8 bits), whether the end
// symbol came (the symbols before it are kept), and the symbols.
enum : uint64_t {
    STEP_NEXT = 0xFF00,
    STEP_COUNT_SHIFT = 16,
    STEP_END = uint64_t{1} << 18,
    STEP_SYMBOLS_SHIFT = 32,
};

constexpr int step_count(uint64_t step) { return static_cast<int>((step >> STEP_COUNT_SHIFT) & 3); }
constexpr int step_next(uint64_t step) { return static_cast<int>((step & STEP_NEXT) >> 8); }

// The top `bits` bits of `byte` from node `pos`, bit 7 first. A position
// that is a leaf drops the bit and restarts at the root; a leaf reached puts
// the walk back on the root; the end symbol stops it there.
constexpr uint64_t WalkBits(uint16_t pos, uint8_t byte, int bits = 8)
{
    uint64_t step = 0;
    int produced = 0;
    for (int bit = 7; bit >= 8 - bits; --bit) {
        const uint16_t next = CheckNode(pos, (byte >> bit) & 1);
        if (next == kNoNode) {
            pos = HUFF_ROOT;
            continue;
        }
        if (kTree.left[next] != kNoNode || kTree.right[next] != kNoNode) {
            pos = next;
            continue;
        }
        pos = HUFF_ROOT;
        if (next == HUFF_END_SYMBOL) {
            step |= STEP_END;
            break;
        }
        if (produced < 3) step |= uint64_t{next} << (STEP_SYMBOLS_SHIFT + 8 * produced++);
    }
    return step | uint64_t(produced) << STEP_COUNT_SHIFT | uint64_t(pos - HUFF_SYMBOLS) << 8;
}

// Byte-at-a-time decoding table: entry (inner node << 8) | byte. Each entry
// is the walk of the byte's high four bits, then of its low four bits from
// where that stopped: the same as the walk of all eight, built with fewer
// steps.
struct StepTable {
    uint64_t step[HUFF_INNER * 256];
};

constexpr StepTable build_steps()
{
    uint64_t nibble[HUFF_INNER][16] = {};  // walks of four bits, from the top of a byte
    for (int i = 0; i < HUFF_INNER; ++i)
        for (int v = 0; v < 16; ++v) nibble[i][v] = WalkBits(static_cast<uint16_t>(HUFF_SYMBOLS + i), static_cast<uint8_t>(v << 4), 4);
    StepTable t{};
    for (int i = 0; i < HUFF_INNER * 256; ++i) {
        const uint64_t high = nibble[i >> 8][(i >> 4) & 15];
        if (high & STEP_END) {
            t.step[i] = high;
            continue;
        }
        const uint64_t low = nibble[step_next(high)][i & 15];
        const int first = step_count(high), count = first + step_count(low);
        const uint64_t symbols = (high >> STEP_SYMBOLS_SHIFT) | (low >> STEP_SYMBOLS_SHIFT) << (8 * first);
        t.step[i] = (low & (STEP_END | STEP_NEXT)) | uint64_t(count) << STEP_COUNT_SHIFT |
                    (symbols & 0xFFFFFF) << STEP_SYMBOLS_SHIFT;
    }
    return t;
}

constexpr StepTable kSteps = build_steps();

// The tree as nodes for the callers that walk it: built at compile time, its
// pointers into itself.
struct NodePool {
    HuffNode node[HUFF_NODES];
};
extern NodePool nodePool;

constexpr NodePool build_pool()
{
    NodePool p{};
    auto at = [](uint16_t n) { return n == kNoNode ? nullptr : &nodePool.node[n]; };
    for (int n = 0; n < HUFF_NODES; ++n) {
        HuffNode& h = p.node[n];
        h.symbol = static_cast<uint16_t>(n < HUFF_SYMBOLS ? n : 0);
        h.weight = kTree.weight[n];
        h.left = at(kTree.left[n]);
        h.right = at(kTree.right[n]);
        h.parent = at(kTree.parent[n]);
    }
    return p;
}

constinit NodePool nodePool = build_pool();

const HuffNode* tree_head;  // the root while the code is open
int numCodewords;

// Node number of a tree position, or -1 for a pointer that is no node.
int NodeNumber(const HuffNode* node)
{
    const auto at = reinterpret_cast<uintptr_t>(node);
    const auto first = reinterpret_cast<uintptr_t>(&nodePool.node[0]);
    if (at < first || (at - first) % sizeof(HuffNode) != 0) return -1;
    const uintptr_t k = (at - first) / sizeof(HuffNode);
    return k < HUFF_NODES ? static_cast<int>(k) : -1;
}

const HuffNode* InnerNode(int index) { return &nodePool.node[HUFF_SYMBOLS + index]; }

// The step for `byte` from the walker at `pos`: from the table for an inner
// node, by the bit walk for a leaf (and from the root for anything else).
uint64_t StepOf(const HuffNode* pos, uint8_t byte)
{
    const int n = NodeNumber(pos);
    if (n >= HUFF_SYMBOLS) return kSteps.step[(n - HUFF_SYMBOLS) << 8 | byte];
    return WalkBits(static_cast<uint16_t>(n >= 0 ? n : HUFF_ROOT), byte);
}

// Writes the step's three symbol bytes and one zero byte at out.
void store_symbols(uint8_t* out, uint64_t step)
{
    uint32_t s = static_cast<uint32_t>(step >> STEP_SYMBOLS_SHIFT);
    if constexpr (std::endian::native == std::endian::big) s = __builtin_bswap32(s);
    std::memcpy(out, &s, 4);
}

}  // namespace

int HuffmanInit()
{
    if (tree_head) return 0;
    for (int s = 0; s < HUFF_SYMBOLS; ++s)
        codeArray[s] = HuffCode{&nodePool.node[s], static_cast<uint16_t>(s), huffWeights[s], kCodes.bits[s],
                                kCodes.codeword[s]};
    tree_head = &nodePool.node[HUFF_ROOT];
    numCodewords = HUFF_SYMBOLS;
    return 1;
}

int HuffmanClose()
{
    if (!tree_head) return 0;
    tree_head = nullptr;
    numCodewords = 0;
    numUncompressedBits = 0;
    numCompressedBits = 0;
    for (auto& c : codeArray) c.leaf = nullptr;
    return 1;
}

const HuffNode* HuffmanRoot() { return tree_head; }

int HuffmanExpandByte(const HuffNode** walker, uint8_t byte, uint8_t* out, int reset)
{
    if (!tree_head) {  // no code open: nothing to walk
        *walker = nullptr;
        return 0;
    }
    if (reset || !*walker) {
        *walker = tree_head;
        if (reset) return 0;
    }
    const uint64_t step = StepOf(*walker, byte);
    *walker = InnerNode(step_next(step));
    const int produced = step_count(step);
    for (int k = 0; k < produced; ++k) out[k] = static_cast<uint8_t>(step >> (STEP_SYMBOLS_SHIFT + 8 * k));
    return (step & STEP_END) ? HUFF_EXPAND_END : produced;
}

size_t HuffmanExpandRun(const HuffNode** walker, const uint8_t* in, size_t n, uint8_t* out, size_t room,
                        size_t* written, int* ended)
{
    *written = 0;
    *ended = 0;
    if (!tree_head) {  // as byte by byte: every byte taken, nothing decoded
        if (n) *walker = nullptr;
        return n;
    }
    if (!*walker) *walker = tree_head;
    size_t i = 0, w = 0;
    uint64_t step = 0;
    // A walker left on a leaf takes its first byte by the bit walk.
    if (NodeNumber(*walker) < HUFF_SYMBOLS && n > 0) {
        step = StepOf(*walker, in[0]);
        if (!(step & STEP_END) && static_cast<size_t>(step_count(step)) > room) return 0;
        *walker = InnerNode(step_next(step));
        i = 1;
        if (step & STEP_END) {
            *ended = 1;
            return 1;
        }
        for (int k = 0; k < step_count(step); ++k) out[w++] = static_cast<uint8_t>(step >> (STEP_SYMBOLS_SHIFT + 8 * k));
    }
    const uint64_t* table = kSteps.step;
    uint32_t state = static_cast<uint32_t>(NodeNumber(*walker) - HUFF_SYMBOLS) << 8;
    while (i < n) {
        // Bytes whose symbols certainly fit, the 4-byte store included, run
        // without a room check; the last few are checked one by one.
        size_t sure = room - w >= 4 ? (room - w - 1) / 3 : 0;
        if (sure > n - i) sure = n - i;
        const size_t stop = i + sure;
        for (; i < stop; ++i) {
            step = table[state | in[i]];
            if (step & STEP_END) break;
            store_symbols(out + w, step);
            w += static_cast<size_t>(step_count(step));
            state = static_cast<uint32_t>(step & STEP_NEXT);
        }
        if (i < stop) {  // stopped on the end symbol
            state = static_cast<uint32_t>(step & STEP_NEXT);
            ++i;
            *ended = 1;
            break;
        }
        if (i == n) break;
        step = table[state | in[i]];
        if (step & STEP_END) {
            state = static_cast<uint32_t>(step & STEP_NEXT);
            ++i;
            *ended = 1;
            break;
        }
        const size_t count = static_cast<size_t>(step_count(step));
        if (count > room - w) break;
        for (size_t k = 0; k < count; ++k) out[w++] = static_cast<uint8_t>(step >> (STEP_SYMBOLS_SHIFT + 8 * k));
        state = static_cast<uint32_t>(step & STEP_NEXT);
        ++i;
    }
    if (i) *walker = InnerNode(static_cast<int>(state >> 8));
    *written = w;
    return i;
}

int HuffmanCompressByte(HuffAccumulator* acc, uint16_t symbol, uint8_t* out, int flush)
{
    if (flush) {
        if (!acc->pending) return 0;
        uint8_t b = static_cast<uint8_t>(acc->partial << (8 - acc->pending));
        if (out) out[0] = b;
        acc->pending = 0;
        acc->partial = 0;
        return 1;
    }
    if (symbol >= HUFF_SYMBOLS) return 0;
    const HuffCode& c = codeArray[symbol];
    numUncompressedBits += 8;
    numCompressedBits += c.bits;
    unsigned left = c.bits;               // codeword bits not yet placed
    unsigned word = c.codeword;
    int written = 0;
    while (acc->pending + left >= 8) {
        unsigned take = 8u - acc->pending;
        unsigned top = (word >> (left - take)) & ((1u << take) - 1);
        uint8_t b = static_cast<uint8_t>((acc->partial << take) | top);
        if (out) out[written] = b;
        ++written;
        left -= take;
        acc->pending = 0;
        acc->partial = 0;
    }
    if (left) {
        acc->partial = static_cast<uint8_t>((acc->partial << left) | (word & ((1u << left) - 1)));
        acc->pending = static_cast<uint8_t>(acc->pending + left);
    }
    return written;
}

uint16_t HuffmanCompressRecord(HuffAccumulator* acc, const uint8_t* bytes, uint8_t* out, uint16_t count)
{
    uint16_t total = 0;
    for (uint16_t i = 0; i < count; ++i)
        total = static_cast<uint16_t>(total + HuffmanCompressByte(acc, bytes[i], out ? out + total : nullptr, 0));
    return total;
}

void PrintStatistics()
{
    std::printf("Total Uncompressed Bits = %lu\n", numUncompressedBits);
    std::printf("Total Compressed Bits   = %lu\n", numCompressedBits);
    double ratio = numUncompressedBits ? 1.0 - static_cast<double>(numCompressedBits) / static_cast<double>(numUncompressedBits) : 0.0;
    std::printf("Compression Ratio       = %g\n", ratio);
}

void PrintCodewords(const HuffNode*)
{
    for (const HuffCode& c : codeArray) {
        if (!c.leaf) continue;
        std::printf("Value = %d, ", c.symbol);
        std::printf("Weight = %lu, ", static_cast<unsigned long>(c.weight));
        std::printf("CodeWord = ");
        for (const HuffNode* n = c.leaf; n->parent; n = n->parent) std::putchar(n->parent->left == n ? '1' : '0');
        std::printf(", # Bits = %d\n", c.bits);
    }
}
