// Fixed Huffman byte coder. The construction order and its tie-breaks decide
// every codeword, so it is kept exactly: leaves pushed 0..256 at the head of a
// list, a stable selection sort by weight, the two lightest joined (first is
// the left child) and the new node put at the head before sorting again.
#include "t01/huffman.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

const uint32_t huffWeights[HUFF_SYMBOLS] = {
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

// Nodes live in a static pool, so a walker left from a closed code still
// points at valid (cleared) memory and never at freed storage.
static HuffNode nodePool[2 * HUFF_SYMBOLS - 1];
static int nodesUsed;

static HuffNode* NewNode()
{
    if (nodesUsed >= static_cast<int>(sizeof nodePool / sizeof nodePool[0])) return nullptr;
    HuffNode* n = &nodePool[nodesUsed++];
    *n = HuffNode{};
    return n;
}

static HuffNode* tree_head;  // root of the built tree
static HuffNode* code_head;  // working list during construction
static int numCodewords;

static HuffNode* PushNode(HuffNode* node)
{
    node->next = code_head;
    node->prev = nullptr;
    if (code_head) code_head->prev = node;
    code_head = node;
    return node;
}

static void Unlink(HuffNode* node)
{
    if (node->prev) node->prev->next = node->next; else code_head = node->next;
    if (node->next) node->next->prev = node->prev;
    node->next = node->prev = nullptr;
}

// Inserts node in front of before (or at the tail when before is null and
// tail is given).
static void InsertBefore(HuffNode* node, HuffNode* before)
{
    node->next = before;
    node->prev = before->prev;
    if (before->prev) before->prev->next = node; else code_head = node;
    before->prev = node;
}

// Stable selection sort by ascending weight: repeatedly takes the first node
// of least weight from the unsorted rest and moves it in front of that rest.
static void SortList()
{
    HuffNode* rest = code_head;
    while (rest) {
        HuffNode* best = rest;
        for (HuffNode* n = rest->next; n; n = n->next)
            if (n->weight < best->weight) best = n;
        if (best == rest) {
            rest = rest->next;
        } else {
            Unlink(best);
            InsertBefore(best, rest);
        }
    }
}

static void FreeTree()
{
    std::memset(nodePool, 0, sizeof nodePool);
    nodesUsed = 0;
}

static void MakeTree()
{
    while (code_head && code_head->next) {
        HuffNode* a = code_head;
        HuffNode* b = a->next;
        HuffNode* inner = NewNode();
        Unlink(a);
        Unlink(b);
        inner->weight = a->weight + b->weight;
        inner->left = a;
        inner->right = b;
        a->parent = b->parent = inner;
        PushNode(inner);
        SortList();
    }
    tree_head = code_head;
}

static void AssignCodewords()
{
    for (int s = 0; s < HUFF_SYMBOLS; ++s) {
        HuffCode& c = codeArray[s];
        c.codeword = 0;
        c.bits = 0;
        int k = 0;
        for (HuffNode* n = c.leaf; n && n->parent; n = n->parent, ++k)
            if (n->parent->left == n) c.codeword = static_cast<uint16_t>(c.codeword | (1u << k));
        c.bits = static_cast<uint8_t>(k);
    }
}

// One step of the walk: bit 1 goes left, bit 0 right.
static const HuffNode* CheckNode(const HuffNode* node, int bit) { return bit ? node->left : node->right; }

// Inner nodes are made after the 257 leaves, so they fill the last 256 pool
// slots and an 8-bit index names each (the root is the last).
enum { HUFF_INNER = HUFF_SYMBOLS - 1 };

static int InnerIndex(const HuffNode* node)
{
    const auto at = reinterpret_cast<uintptr_t>(node);
    const auto first = reinterpret_cast<uintptr_t>(&nodePool[HUFF_SYMBOLS]);
    if (at < first || (at - first) % sizeof(HuffNode) != 0) return -1;
    const uintptr_t k = (at - first) / sizeof(HuffNode);
    return k < HUFF_INNER ? static_cast<int>(k) : -1;
}

static const HuffNode* InnerNode(int index) { return &nodePool[HUFF_SYMBOLS + index]; }

// The decoding of one input byte from one tree position: the symbols it
// completes (a code of 3 bits or more completes at most 3 in 8 bits), whether
// it ended on the end symbol, and the inner node where the walk stands after.
struct HuffStep {
    uint8_t next;    // inner node index
    uint8_t info;    // symbol count in bits 0-1, STEP_END
    uint8_t sym[3];  // on the end symbol: the symbols decoded before it
};
enum : uint8_t { STEP_COUNT = 0x03, STEP_END = 0x04 };

// Byte-at-a-time decoding table: entry (inner << 8) | byte. Built with the code.
static std::unique_ptr<HuffStep[]> stepTable;

// Walks the bits of byte from pos, bit 7 first. A position that is not an
// inner node (a leaf) drops the bit and restarts at the root; a leaf puts the
// walk back on the root; the end symbol stops it there.
static HuffStep WalkBits(const HuffNode* pos, uint8_t byte)
{
    HuffStep st{};
    int produced = 0;
    for (int bit = 7; bit >= 0; --bit) {
        const HuffNode* next = CheckNode(pos, (byte >> bit) & 1);
        if (!next) {
            pos = tree_head;
            continue;
        }
        if (next->left || next->right) {
            pos = next;
            continue;
        }
        pos = tree_head;
        if (next->symbol == HUFF_END_SYMBOL) {
            st.info = STEP_END;
            break;
        }
        if (produced < 3) st.sym[produced++] = static_cast<uint8_t>(next->symbol);
    }
    st.info = static_cast<uint8_t>(st.info | produced);
    st.next = static_cast<uint8_t>(InnerIndex(pos));
    return st;
}

static void BuildStepTable()
{
    stepTable.reset(new (std::nothrow) HuffStep[HUFF_INNER * 256]);
    if (!stepTable) return;  // decoding falls back to the bit walk
    for (int i = 0; i < HUFF_INNER; ++i)
        for (int b = 0; b < 256; ++b) stepTable[(i << 8) | b] = WalkBits(InnerNode(i), static_cast<uint8_t>(b));
}

// The step for byte from the walker at pos (index inner, or -1 when pos is
// not an inner node).
static HuffStep StepOf(const HuffNode* pos, int inner, uint8_t byte)
{
    if (inner >= 0 && stepTable) return stepTable[(inner << 8) | byte];
    return WalkBits(inner >= 0 ? InnerNode(inner) : pos, byte);
}

int HuffmanInit()
{
    if (tree_head || code_head) return 0;
    for (int s = 0; s < HUFF_SYMBOLS; ++s) {
        HuffNode* leaf = NewNode();
        leaf->symbol = static_cast<uint16_t>(s);
        leaf->weight = huffWeights[s];
        codeArray[s].leaf = leaf;
        codeArray[s].symbol = static_cast<uint16_t>(s);
        codeArray[s].weight = huffWeights[s];
        PushNode(leaf);
    }
    SortList();
    MakeTree();
    code_head = nullptr;  // the list now holds only the root
    tree_head->next = tree_head->prev = nullptr;
    AssignCodewords();
    BuildStepTable();
    numCodewords = HUFF_SYMBOLS;
    return 1;
}

int HuffmanClose()
{
    if (!tree_head) return 0;
    stepTable.reset();
    FreeTree();
    tree_head = nullptr;
    code_head = nullptr;
    numCodewords = 0;
    numUncompressedBits = 0;
    numCompressedBits = 0;
    for (auto& c : codeArray) c.leaf = nullptr;
    return 1;
}

const HuffNode* HuffmanRoot() { return tree_head; }

int HuffmanExpandByte(const HuffNode** walker, uint8_t byte, uint8_t* out, int reset)
{
    if (!tree_head) {  // no code built: nothing to walk
        *walker = nullptr;
        return 0;
    }
    if (reset || !*walker) {
        *walker = tree_head;
        if (reset) return 0;
    }
    const HuffStep st = StepOf(*walker, InnerIndex(*walker), byte);
    *walker = InnerNode(st.next);
    const int produced = st.info & STEP_COUNT;
    for (int k = 0; k < produced; ++k) out[k] = st.sym[k];
    return (st.info & STEP_END) ? HUFF_EXPAND_END : produced;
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
    const HuffStep* table = stepTable.get();
    int inner = InnerIndex(*walker);
    size_t i = 0, w = 0;
    while (i < n) {
        const HuffStep st = inner >= 0 && table ? table[(inner << 8) | in[i]] : StepOf(*walker, inner, in[i]);
        if (st.info & STEP_END) {
            inner = st.next;
            ++i;
            *ended = 1;
            break;
        }
        const size_t count = st.info & STEP_COUNT;
        if (count > room - w) break;
        if (room - w >= 3)
            std::memcpy(out + w, st.sym, 3);
        else
            std::memcpy(out + w, st.sym, count);
        w += count;
        inner = st.next;
        ++i;
    }
    if (i) *walker = InnerNode(inner);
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
