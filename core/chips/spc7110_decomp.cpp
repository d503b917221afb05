// SPC7110 decompressor. Modes: 0 one bit per pixel (bytes straight from the coder), 1 two bits
// per pixel (rows of 8 pixels as two bit-plane bytes), 2 four bits per pixel (8 x 8 tiles).
#include "core/chips/spc7110.h"

namespace {

// Decodes a compressed data-ROM stream into 32-byte blocks held in the ring. Start resets the
// contexts, primes the coder and discards the skipped bytes; ReadByte then decodes a block
// whenever the ring is empty. Each mode picks a context from earlier bits or neighbouring pixels
// and calls DecodeBit, which also adapts that context, so bits must be decoded strictly in stream
// order. The two pixel modes turn the decoded bits into a rank in a recently-used colour list.
struct ProbabilityRow {
    uint8_t p, lpsNext, mpsNext, flip;
};

constexpr ProbabilityRow kProbability[53] = {
    {90, 1, 1, 1},   {37, 6, 2, 0},   {17, 8, 3, 0},   {8, 10, 4, 0},   {3, 12, 5, 0},   {1, 15, 5, 0},
    {90, 7, 7, 1},   {63, 19, 8, 0},  {44, 21, 9, 0},  {32, 22, 10, 0}, {23, 23, 11, 0}, {17, 25, 12, 0},
    {12, 26, 13, 0}, {9, 28, 14, 0},  {7, 29, 15, 0},  {5, 31, 16, 0},  {4, 32, 17, 0},  {3, 34, 18, 0},
    {2, 35, 5, 0},   {90, 20, 20, 1}, {72, 39, 21, 0}, {58, 40, 22, 0}, {46, 42, 23, 0}, {38, 44, 24, 0},
    {31, 45, 25, 0}, {25, 46, 26, 0}, {21, 25, 27, 0}, {17, 26, 28, 0}, {14, 26, 29, 0}, {11, 27, 30, 0},
    {9, 28, 31, 0},  {8, 29, 32, 0},  {7, 30, 33, 0},  {5, 31, 34, 0},  {4, 33, 35, 0},  {4, 33, 36, 0},
    {3, 34, 37, 0},  {2, 35, 38, 0},  {2, 36, 5, 0},   {88, 39, 40, 1}, {77, 47, 41, 0}, {67, 48, 42, 0},
    {59, 49, 43, 0}, {52, 50, 44, 0}, {46, 51, 45, 0}, {41, 44, 46, 0}, {37, 45, 24, 0}, {86, 47, 48, 1},
    {79, 47, 49, 0}, {71, 48, 50, 0}, {65, 49, 51, 0}, {60, 50, 52, 0}, {55, 51, 43, 0},
};

// Mode 2 context tree: the next node by the bit just decoded.
constexpr uint8_t kTree[15][2] = {{1, 2},   {3, 8},   {13, 14}, {15, 16}, {17, 18}, {19, 20}, {21, 22}, {23, 24},
                                  {25, 26}, {25, 26}, {25, 26}, {25, 26}, {25, 26}, {27, 28}, {29, 30}};

// Both callers of DecodeBlock wait for an empty ring, so a block of 32 bytes cannot overwrite
// unread data in the 64-byte ring.
constexpr int kBlockBytes = 32;

// Moves `v` to the front of an order of n entries.
void MoveToFront(uint8_t *order, int n, uint8_t v)
{
    int i = 0;
    while (i < n && order[i] != v)
        ++i;
    // A value that is not in the list replaces the last entry.
    if (i == n)
        i = n - 1;
    for (; i > 0; --i)
        order[i] = order[i - 1];
    order[0] = v;
}

// Similarity context of the three neighbouring pixels.
int Similarity(uint32_t a, uint32_t b, uint32_t c)
{
    // Gives 0 for three equal pixels, 1 when only c differs, 2 when only a differs, 3 when only b
    // differs and 4 when all differ.
    if (a == b)
        return b != c ? 1 : 0;
    if (b == c)
        return 2;
    return a == c ? 3 : 4;
}

// Bit j of 8 pixels of `bits` bits each (pixel 0 the oldest) as a byte, pixel k in bit 7 - k.
uint8_t PlaneByte(uint32_t history, int bits, int j)
{
    uint8_t out = 0;
    for (int k = 0; k < 8; ++k) {
        const uint32_t pixel = history >> ((7 - k) * bits);
        out = static_cast<uint8_t>(out | ((pixel >> j) & 1) << (7 - k));
    }
    return out;
}

} // namespace

Spc7110Decomp::Spc7110Decomp() { Reset(); }

void Spc7110Decomp::Reset()
{
    mode = 3;
    rdoffset = wroffset = length = 0;
}

uint8_t Spc7110Decomp::NextDataByte() { return Spc7110DataRomByte(offset++); }

void Spc7110Decomp::InitCoder()
{
    top_ = 255;
    // The first byte is the working value and the second a reserve that feeds it bit by bit, so
    // offset must be set before this runs.
    val_ = NextDataByte();
    in_ = NextDataByte();
    inBits_ = 8;
    invHistory_ = lpsHistory_ = 0;
    out_ = 0;
    pix_ = above_ = 0;
    for (int i = 0; i < 16; ++i)
        order_[i] = static_cast<uint8_t>(i);
    planeIndex_ = 0;
}

int Spc7110Decomp::DecodeBit(int k)
{
    Context &ctx = context[k & (kContexts - 1)];
    const ProbabilityRow &row = kProbability[ctx.index < 53 ? ctx.index : 0];
    // Taken before adaptation, because a flip below applies to the next bit of this context and
    // not to this one.
    const int inv = ctx.invert & 1;
    int lps;
    // Splits the range 0 to top_ in two, the upper p values being the less probable symbol. With
    // top_ 255 and p 90, a value up to 165 is the probable case; 200 is not, and leaves value 34
    // and top 89. The largest p is 90 and top_ is at least 127 here, so the subtraction cannot
    // underflow.
    if (val_ <= top_ - row.p) {
        lps = 0;
        top_ -= row.p;
    } else {
        lps = 1;
        val_ -= top_ - row.p + 1;
        top_ = row.p - 1u;
    }
    int shifts = 0;
    // Doubles the range until it is at least 127 again, drawing one stream bit per shift; top 89
    // becomes 179 after one.
    while (top_ < 0x7F) {
        top_ = top_ * 2 + 1;
        val_ = (val_ * 2 + ((in_ >> 7) & 1)) & 0xFF;
        in_ = (in_ << 1) & 0xFF;
        if (--inBits_ == 0) {
            in_ = NextDataByte();
            inBits_ = 8;
        }
        ++shifts;
    }
    invHistory_ = invHistory_ << 1 | static_cast<uint32_t>(inv);
    lpsHistory_ = lpsHistory_ << 1 | static_cast<uint32_t>(lps);
    if (lps) {
        if (row.flip)
            ctx.invert ^= 1;
        // An improbable symbol moves the context on every time, a probable one only when the range
        // had to be shifted.
        ctx.index = row.lpsNext;
    } else if (shifts > 0) {
        ctx.index = row.mpsNext;
    }
    return inv ^ lps;
}

void Spc7110Decomp::Push(uint8_t byte)
{
    ring[wroffset] = byte;
    wroffset = (wroffset + 1) % kRingSize;
    ++length;
}

void Spc7110Decomp::Mode0Block()
{
    for (int n = 0; n < kBlockBytes; ++n) {
        for (int b = 0; b < 8; ++b) {
            const uint32_t m = (1u << (b & 3)) - 1;
            // The context follows the bits already decoded in this nibble, with a separate set for
            // the second nibble. At bit 2, after bits 1 and 0, it is 3 + 2 = 5; at bit 6 it would
            // be 20.
            const int k = static_cast<int>(m + ((invHistory_ ^ lpsHistory_) & m) + (b >= 4 ? 15 : 0));
            // Predicts from the bit 16 places back. The invert flag is read before DecodeBit,
            // which may flip it.
            const uint32_t predicted = ((out_ >> 15) & 1) ^ (context[k].invert & 1u);
            const int inv = context[k].invert & 1;
            const int bit = DecodeBit(k);
            const int lps = bit ^ inv;
            out_ = out_ << 1 | (lps ? predicted ^ 1 : predicted);
        }
        Push(static_cast<uint8_t>(out_));
    }
}

void Spc7110Decomp::Mode1Block()
{
    for (int row = 0; row < kBlockBytes / 2; ++row) {
        for (int px = 0; px < 8; ++px) {
            // Pixels 2, 8 and 9 places back; with 8 pixels to a row, b is directly above and c is
            // above to the left.
            const uint32_t a = (pix_ >> 2) & 3, b = (pix_ >> 14) & 3, c = (pix_ >> 16) & 3;
            const int con = Similarity(a, b, c);
            MoveToFront(order_, 4, static_cast<uint8_t>(a));
            // Works on a copy, so that just a changes the lasting order. Moving c, b, a in that
            // sequence puts a in front: order 0 1 2 3 with a=2, b=1, c=3 ends as 2 1 3 0.
            uint8_t real[4] = {order_[0], order_[1], order_[2], order_[3]};
            MoveToFront(real, 4, static_cast<uint8_t>(c));
            MoveToFront(real, 4, static_cast<uint8_t>(b));
            MoveToFront(real, 4, static_cast<uint8_t>(a));
            const int first = DecodeBit(con);
            // The first bit uses contexts 0-4 and the second 5-14, so the two never share
            // statistics.
            const int second = DecodeBit(con * 2 + first + 5);
            pix_ = pix_ << 2 | real[first * 2 + second];
        }
        Push(PlaneByte(pix_, 2, 1));
        Push(PlaneByte(pix_, 2, 0));
    }
}

void Spc7110Decomp::Mode2Block()
{
    for (int row = 0; row < 8; ++row) {
        for (int px = 0; px < 8; ++px) {
            // pix_ holds just 8 pixels, so the one above to the left has already left it and comes
            // from above_.
            const uint32_t a = pix_ & 15, b = pix_ >> 28, c = above_ & 15;
            const int con = Similarity(a, b, c);
            MoveToFront(order_, 16, static_cast<uint8_t>(a));
            uint8_t real[16];
            for (int i = 0; i < 16; ++i)
                real[i] = order_[i];
            MoveToFront(real, 16, static_cast<uint8_t>(c));
            MoveToFront(real, 16, static_cast<uint8_t>(b));
            MoveToFront(real, 16, static_cast<uint8_t>(a));
            const int bit1 = DecodeBit(0);
            const int u = kTree[0][bit1];
            const int bit2 = DecodeBit(u);
            // The similarity context counts only when the first bit was 0. With con 2 and bits 0,
            // 1 this gives 8 + 2 = 10.
            const int v = kTree[u][bit2] + (u == 1 ? con : 0);
            const int bit3 = DecodeBit(v);
            const int w = kTree[v][bit3] + (v == 1 ? con : 0);
            const int bit4 = DecodeBit(w);
            pix_ = pix_ << 4 | real[bit1 * 8 + bit2 * 4 + bit3 * 2 + bit4];
            above_ = above_ << 4 | b;
        }
        Push(PlaneByte(pix_, 4, 3));
        Push(PlaneByte(pix_, 4, 2));
        // Planes 1 and 0 are held back until the tile's 16 bytes for planes 3 and 2 are out.
        planes_[planeIndex_] = PlaneByte(pix_, 4, 1);
        planes_[planeIndex_ + 1] = PlaneByte(pix_, 4, 0);
        planeIndex_ += 2;
        if (planeIndex_ == 16) {
            for (uint8_t p : planes_)
                Push(p);
            planeIndex_ = 0;
        }
    }
}

void Spc7110Decomp::DecodeBlock()
{
    switch (mode) {
    case 0: Mode0Block(); break;
    case 1: Mode1Block(); break;
    case 2: Mode2Block(); break;
    default: break;
    }
}

void Spc7110Decomp::Start(uint32_t newMode, uint32_t newOffset, uint32_t skip)
{
    mode = newMode;
    offset = newOffset;
    rdoffset = wroffset = length = 0;
    for (Context &c : context)
        c = {0, 0};
    if (mode > 2)
        return;
    InitCoder();
    // The coder adapts with each bit, so skipped bytes have to be decoded as well and a large skip
    // costs real time.
    for (uint32_t i = 0; i < skip; ++i) {
        if (length == 0)
            DecodeBlock();
        rdoffset = (rdoffset + 1) % kRingSize;
        --length;
    }
}

uint8_t Spc7110Decomp::ReadByte()
{
    if (length == 0) {
        if (mode > 2)
            return 0;
        DecodeBlock();
    }
    const uint8_t byte = ring[rdoffset];
    rdoffset = (rdoffset + 1) % kRingSize;
    --length;
    return byte;
}
