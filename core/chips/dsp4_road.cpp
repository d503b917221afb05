// DSP-4 long commands: road projection one stretch at a time with the raster segments between
// two horizon lines, the edges of two road polygons, and sprites along the road. Every run
// writes its results from the start of the output and asks for the next block.
#include <array>

#include "core/chips/dsp4_road.h"

namespace {

// floor(32768 / n), read as a signed word (entry 1 is -32768); entry 0 is 0.
constexpr std::array<int16_t, 64> MakeRecipTable()
{
    std::array<int16_t, 64> t{};
    // Starting at 1 avoids the division by zero and leaves entry 0 at its initial zero.
    for (int n = 1; n < 64; ++n)
        t[n] = static_cast<int16_t>(static_cast<uint16_t>(32768 / n));
    return t;
}
constexpr std::array<int16_t, 64> kRecipTable = MakeRecipTable();

constexpr int16_t kEndMarker = -32768;     // $8000
constexpr int16_t kTurnOffMarker = -32767; // $8001
constexpr int16_t kSpriteBlockMarker = -28672; // $9000
constexpr uint8_t kSpriteAttrOnClip = 238;

// Counts above 63 share the last entry, so Recip(100) is 520, the same as Recip(63). Zero and
// negative counts give 0, which turns the steps built from it into zero.
int16_t Recip(int32_t n) { return kRecipTable[n < 0 ? 0 : n > 63 ? 63 : n]; }
// Multiplies by a fraction with 15 bits after the point: Mul(16384, 100) is 50. The shift rounds
// downwards, so Mul(-1, 1) is -1. Callers pass 16-bit values, which keeps the product within 32
// bits.
int16_t Mul(int32_t a, int32_t b) { return static_cast<int16_t>((a * b) >> 15); }
int16_t W16(int32_t v) { return static_cast<int16_t>(v); }
// Sums and products are formed in 64 bits and cut here, so they wrap at 32 bits without signed
// overflow.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// The whole part of a 16.16 value, rounded downwards: -0.5 gives -1.
int16_t High(int32_t v) { return static_cast<int16_t>(v >> 16); }

// Takes back the waiting flag that Run has set, so the command stays open until a handler calls
// Dsp4EndCommand. Results of the previous block are dropped here.
void BeginRun(KzvDsp4State &s)
{
    s.waiting4command = 0;
    s.out_count = 0;
    s.out_index = 0;
}

// S for the new horizon y2 after the previous one y1; from the raster row or from y1.
int16_t HorizonClip(KzvDsp4State &s, int16_t y2, int16_t y1, bool fromRaster)
{
    // poly_raster[0][0] holds the highest row reached so far, and a stretch gives segments just
    // where it rises above it. With both the row and y1 at 100, y2 = 90 gives S = 10 and moves the
    // row to 90; a following y2 of 95 is hidden behind that and gives 0.
    int16_t S = W16((fromRaster ? s.poly_raster[0][0] : y1) - y2);
    if (y2 < s.poly_raster[0][0])
        s.poly_raster[0][0] = y2;
    else
        S = 0;
    // A horizon above the top edge is cut there: with the top at 20, y1 = 25 and y2 = 10, five
    // rows remain. If y1 was above the top as well, nothing does.
    if (y2 < s.poly_top[0][0]) {
        S = 0;
        if (y1 >= s.poly_top[0][0])
            S = W16(y1 - s.poly_top[0][0]);
    }
    // Kept in the record because the coloured forms draw the list several runs later, in
    // ColourBlock.
    s.segments = S;
    return S;
}

// The raster segments between the previous stretch and the new one; stops at the output's end.
void SegmentList(KzvDsp4State &s, int16_t count)
{
    const int16_t x0 = W16(s.poly_cx[0][0] + s.view_xofs1);
    const int16_t y0 = W16(s.poly_cx[1][0] - s.world_yofs - s.viewport_bottom + s.view_yofs1 + s.view_yofsenv);
    const int16_t dx = W16(s.view_xofs2 - s.view_xofs1), dy = W16(s.view_yofs2 - s.view_yofs1);
    // 16.16 positions with a half added, so that High rounds to the nearest whole number.
    int32_t x = Wrap32(int64_t(x0) * 65536 + 0x8000), y = Wrap32(int64_t(y0) * 65536 + 0x8000);
    // Recip(count) * 2 stands for 65536 / count. With count = 4 and dx = 8 the step is 8192 * 8 *
    // 2 = 131072, or 2.0 a row. For a count of 1 the table entry is negative, but the single
    // segment is written before the step is added.
    const int32_t stepX = Wrap32(int64_t(Recip(count)) * dx * 2), stepY = Wrap32(int64_t(Recip(count)) * dy * 2);
    for (s.lcv = 0; s.lcv < count; ++s.lcv) {
        if (s.out_count + 6 > kDsp4OutputSize)
            break;
        // Each segment is three words: pointer, y, x. The values go out before they are stepped,
        // so the list begins at the previous stretch's position and stops one step short of the
        // new one.
        Dsp4EmitWord(s, s.poly_ptr[0][0]);
        Dsp4EmitWord(s, High(y));
        Dsp4EmitWord(s, High(x));
        s.poly_ptr[0][0] = W16(s.poly_ptr[0][0] - 4);
        x = Wrap32(int64_t(x) + stepX);
        y = Wrap32(int64_t(y) + stepY);
    }
}

// Hands out S and the segment list; true when the list and the stretch's updates wait for four
// colour blocks instead.
bool EmitSegments(KzvDsp4State &s, int16_t count, bool coloured, uint8_t colourState)
{
    Dsp4EmitWord(s, count);
    // A stretch without segments skips the colour blocks even in the coloured forms, so the game
    // must look at the count before deciding what to send next.
    if (count != 0 && coloured) {
        s.lcv = 0;
        Dsp4AskFor(s, 4, colourState);
        return true;
    }
    if (count != 0)
        SegmentList(s, count);
    return false;
}

// Scales each 5-bit component of colour c by b.
int16_t ScaleColour(int16_t b, int16_t c)
{
    // b is a fraction with 15 bits after the point. With b = $4000 and c = $7FFF each component
    // goes from 31 to 15 and the result is $3DEF. The mask keeps a negative b from spilling into
    // the neighbouring component.
    auto part = [b](int32_t component) { return ((int32_t(b) * component) >> 15) & 31; };
    return W16(part((c >> 10) & 31) * 1024 + part((c >> 5) & 31) * 32 + part(c & 31));
}

// The first 22 bytes every road projection's first block shares, from byte o on; afterwards
// the previous horizon is the polygon's bottom row.
void ReadRoadHead(KzvDsp4State &s, int32_t o)
{
    s.world_y = Dsp4Long(s, o + 0);
    s.poly_bottom[0][0] = Dsp4Word(s, o + 4);
    s.poly_top[0][0] = Dsp4Word(s, o + 6);
    s.poly_cx[1][0] = Dsp4Word(s, o + 8);
    s.viewport_bottom = Dsp4Word(s, o + 10);
    s.world_x = Dsp4Long(s, o + 12);
    s.poly_cx[0][0] = Dsp4Word(s, o + 16);
    s.poly_ptr[0][0] = Dsp4Word(s, o + 18);
    s.world_yofs = Dsp4Word(s, o + 20);
}

// ---- Road projection with world steps: $0001, $000D, $000F ----

struct WorldForm {
    int32_t firstBytes;
    int32_t shift;       // the first block's layout starts this many bytes in
    bool scaledEnv;      // the block ends with a 16-bit envelope, times 256
    bool fromRaster;     // S counted from the raster row
    bool turnOffTerm;    // the turn-off offset enters the new x
    bool keepTurnOff;    // the first run leaves view_turnoff_x as it was
    bool coloured;       // segments wait for four colour blocks
    // Values of Logic at which the command resumes. The highest one must match Dsp4LastRoadState,
    // which CheckDsp4 uses as its limit.
    uint8_t colourState, distanceState, turnOffState, envState;
};

constexpr WorldForm kForm0001 = {44, 0, false, true, true, false, false, 0, 1, 2, 3};
// The last two states are both 2 here. RunWorldCommand tests the envelope state first, so this
// form takes the block after a $8001 distance as an envelope.
constexpr WorldForm kForm000D = {42, 0, true, false, true, true, false, 0, 1, 2, 2};
constexpr WorldForm kForm000F = {46, 2, false, true, false, false, true, 1, 2, 3, 4};

// Makes the new stretch the previous one and moves the world position on. It must run after
// SegmentList, which still needs both ends of the stretch.
void WorldUpdate(KzvDsp4State &s, const WorldForm &f)
{
    s.view_x1 = s.view_x2;
    s.view_y1 = s.view_y2;
    s.view_yofs1 = s.view_yofs2;
    s.view_xofs1 = s.view_xofs2;
    // The second-order steps have 8 fraction bits, and times 256 they fit the 16.16 steps: 256
    // becomes 1.0. The steps are raised before the positions use them, so a change takes effect
    // with the next stretch.
    s.world_dx = Wrap32(int64_t(s.world_dx) + int32_t(s.world_ddx) * 256);
    s.world_dy = Wrap32(int64_t(s.world_dy) + int32_t(s.world_ddy) * 256);
    s.world_x = Wrap32(int64_t(s.world_x) + s.world_xenv + s.world_dx);
    s.world_y = Wrap32(int64_t(s.world_y) + s.world_dy);
    if (!f.keepTurnOff)
        s.view_turnoff_x = W16(s.view_turnoff_x + s.view_turnoff_dx);
    Dsp4AskFor(s, 2, f.distanceState);
}

// Scales the whole parts of the world position by the distance to get the view position, then
// emits world x, view x, world y, view y and the segment count, followed by the segments if they
// need no colours.
void WorldProjection(KzvDsp4State &s, const WorldForm &f)
{
    const int16_t xs = High(Wrap32(int64_t(s.world_x) + s.world_xenv));
    const int16_t turn = f.turnOffTerm ? Mul(s.distance, s.view_turnoff_x) : 0;
    s.view_x2 = s.view_xofs2 = W16(turn + Mul(s.distance, xs));
    const int16_t ys = High(s.world_y);
    s.view_y2 = Mul(s.distance, ys);
    s.view_yofs2 = W16(s.poly_bottom[0][0] + Mul(s.distance, s.world_yofs) - s.view_y2);
    Dsp4EmitWord(s, xs);
    Dsp4EmitWord(s, s.view_x2);
    Dsp4EmitWord(s, ys);
    Dsp4EmitWord(s, s.view_y2);
    // While colour blocks are outstanding the update is left to ColourBlock; doing it here would
    // overwrite the start of the stretch before the segments are listed.
    if (!EmitSegments(s, HorizonClip(s, s.view_y2, s.view_y1, f.fromRaster), f.coloured, f.colourState))
        WorldUpdate(s, f);
}

// Fills the record as if a stretch had just ended at the bottom row, so that WorldProjection can
// treat the first stretch like the later ones.
void WorldFirstBlock(KzvDsp4State &s, const WorldForm &f)
{
    const int32_t o = f.shift;
    ReadRoadHead(s, o);
    s.world_dy = Dsp4Long(s, o + 22);
    s.world_dx = Dsp4Long(s, o + 26);
    s.distance = Dsp4Word(s, o + 30);
    // The short envelope takes two bytes less than the long one, so the three words after it move
    // down by two.
    if (f.scaledEnv) {
        s.world_xenv = int32_t(Dsp4Word(s, o + 34)) * 256;
        s.world_ddy = Dsp4Word(s, o + 36);
        s.world_ddx = Dsp4Word(s, o + 38);
        s.view_yofsenv = Dsp4Word(s, o + 40);
    } else {
        s.world_xenv = Dsp4Long(s, o + 34);
        s.world_ddy = Dsp4Word(s, o + 38);
        s.world_ddx = Dsp4Word(s, o + 40);
        s.view_yofsenv = Dsp4Word(s, o + 42);
    }
    if (!f.keepTurnOff)
        s.view_turnoff_x = 0;
    s.view_turnoff_dx = 0;
    // Starting at the bottom row lets the first horizon claim the rows from there upwards.
    s.poly_raster[0][0] = s.poly_bottom[0][0];
    s.view_xofs1 = High(s.world_x);
    s.view_y1 = High(s.world_y);
    s.view_yofs1 = s.world_yofs;
    if (f.coloured)
        s.view_x1 = High(Wrap32(int64_t(s.world_x) + s.world_xenv));
}

void WorldDistance(KzvDsp4State &s, const WorldForm &f)
{
    // $8000 ends the command without output. Otherwise 6 bytes follow, and the $8001 marker
    // decides whether they are turn-off data or an envelope. An ordinary distance stays in the
    // record for WorldEnvelope.
    s.distance = Dsp4Word(s, 0);
    if (s.distance == kEndMarker)
        Dsp4EndCommand(s);
    else
        Dsp4AskFor(s, 6, s.distance == kTurnOffMarker ? f.turnOffState : f.envState);
}

// Shifts the start of the coming stretch sideways by the scaled offset and produces no output. It
// then asks for a distance again, because the one before it was just the marker.
void WorldTurnOff(KzvDsp4State &s, const WorldForm &f)
{
    s.distance = Dsp4Word(s, 0);
    s.view_turnoff_x = Dsp4Word(s, 2);
    s.view_turnoff_dx = Dsp4Word(s, 4);
    const int16_t t = Mul(Dsp4Word(s, 0), Dsp4Word(s, 2));
    s.view_x1 = W16(s.view_x1 + t);
    s.view_xofs1 = W16(s.view_xofs1 + t);
    // The offset already includes one step here, so the next projection uses the advanced value.
    s.view_turnoff_x = W16(Dsp4Word(s, 2) + Dsp4Word(s, 4));
    Dsp4AskFor(s, 2, f.distanceState);
}

void WorldEnvelope(KzvDsp4State &s, const WorldForm &f)
{
    s.world_ddy = Dsp4Word(s, 0);
    s.world_ddx = Dsp4Word(s, 2);
    s.view_yofsenv = Dsp4Word(s, 4);
    // WorldUpdate has already added the first block's envelope to world_x; keeping it would count
    // it twice.
    s.world_xenv = 0;
    WorldProjection(s, f);
}

// ---- Road projection with explicit view steps: $0007, $0010 ----

struct ViewForm {
    int32_t shift;
    bool coloured;
    uint8_t colourState, distanceState, viewState;
};

constexpr ViewForm kForm0007 = {0, false, 0, 1, 2};
constexpr ViewForm kForm0010 = {2, true, 1, 2, 3};

// No world steps here: the game sends the view position for each stretch, so passing the new end
// on as the old one is enough.
void ViewUpdate(KzvDsp4State &s, const ViewForm &f)
{
    s.view_x1 = s.view_x2;
    s.view_xofs1 = s.view_xofs2;
    s.view_yofs1 = s.view_yofs2;
    s.view_y1 = s.view_y2;
    Dsp4AskFor(s, 2, f.distanceState);
}

void ViewProjection(KzvDsp4State &s, const ViewForm &f)
{
    // view_x2 and view_y2 come straight from the block and the steps are already scaled by the
    // distance, so they are added as they are. Running this twice on one block would move the view
    // twice.
    s.view_x2 = s.view_xofs2 = W16(s.view_x2 + s.view_dx);
    s.view_y2 = W16(s.view_y2 + s.view_dy);
    s.view_yofs2 = W16(s.poly_bottom[0][0] + Mul(s.distance, s.world_yofs) - s.view_y2);
    Dsp4EmitWord(s, s.view_x2);
    Dsp4EmitWord(s, s.view_y2);
    if (!EmitSegments(s, HorizonClip(s, s.view_y2, s.view_y1, false), f.coloured, f.colourState))
        ViewUpdate(s, f);
}

// Like WorldFirstBlock, but the view position and its steps are in the block. The distance has to
// be read before the two steps that are scaled by it.
void ViewFirstBlock(KzvDsp4State &s, const ViewForm &f)
{
    const int32_t o = f.shift;
    ReadRoadHead(s, o);
    s.distance = Dsp4Word(s, o + 22);
    s.view_y2 = Dsp4Word(s, o + 24);
    s.view_dy = Mul(s.distance, Dsp4Word(s, o + 26));
    s.view_x2 = Dsp4Word(s, o + 28);
    s.view_dx = Mul(s.distance, Dsp4Word(s, o + 30));
    s.view_yofsenv = Dsp4Word(s, o + 32);
    s.poly_raster[0][0] = s.poly_bottom[0][0];
    s.view_xofs1 = High(s.world_x);
    s.view_y1 = High(s.world_y);
    s.view_yofs1 = s.world_yofs;
    if (f.coloured)
        s.view_x1 = High(s.world_x);
}

void ViewDistance(KzvDsp4State &s, const ViewForm &f)
{
    s.distance = Dsp4Word(s, 0);
    // The distance is kept for ViewBlock, whose 10 bytes do not repeat it.
    if (s.distance == kEndMarker)
        Dsp4EndCommand(s);
    else
        Dsp4AskFor(s, 10, f.viewState);
}

void ViewBlock(KzvDsp4State &s, const ViewForm &f)
{
    s.view_y2 = Dsp4Word(s, 0);
    s.view_dy = Mul(s.distance, Dsp4Word(s, 2));
    s.view_x2 = Dsp4Word(s, 4);
    s.view_dx = Mul(s.distance, Dsp4Word(s, 6));
    // The coloured form passes over the last word of the block and keeps the envelope from its
    // first block.
    if (!f.coloured)
        s.view_yofsenv = Dsp4Word(s, 8);
    ViewProjection(s, f);
}

// Colour blocks of $000F and $0010: after the fourth come the segments and the updates.
template <typename Finish> void ColourBlock(KzvDsp4State &s, uint8_t colourState, Finish finish)
{
    Dsp4EmitWord(s, ScaleColour(Dsp4Word(s, 0), Dsp4Word(s, 2)));
    // EmitSegments set the counter to zero. It counts the blocks up to four here, one scaled
    // colour per run, and SegmentList then reuses it for its own loop.
    s.lcv = W16(s.lcv + 1);
    if (s.lcv < 4) {
        Dsp4AskFor(s, 4, colourState);
        return;
    }
    if (s.segments != 0)
        SegmentList(s, s.segments);
    // Comes last because the updates replace the starting position that the segment list reads.
    finish();
}

// Picks the step by the resume point. The order of the tests matters for the form whose envelope
// and turn-off states are equal. A resume point that fits none of them ends the command.
void RunWorldCommand(KzvDsp4State &s, const WorldForm &f)
{
    if (s.Logic == 0) {
        WorldFirstBlock(s, f);
        WorldProjection(s, f);
    } else if (f.coloured && s.Logic == f.colourState) {
        ColourBlock(s, f.colourState, [&] { WorldUpdate(s, f); });
    } else if (s.Logic == f.distanceState) {
        WorldDistance(s, f);
    } else if (s.Logic == f.envState) {
        WorldEnvelope(s, f);
    } else if (s.Logic == f.turnOffState) {
        WorldTurnOff(s, f);
    } else {
        Dsp4EndCommand(s);
    }
}

void RunViewCommand(KzvDsp4State &s, const ViewForm &f)
{
    if (s.Logic == 0) {
        ViewFirstBlock(s, f);
        ViewProjection(s, f);
    } else if (f.coloured && s.Logic == f.colourState) {
        ColourBlock(s, f.colourState, [&] { ViewUpdate(s, f); });
    } else if (s.Logic == f.distanceState) {
        ViewDistance(s, f);
    } else if (s.Logic == f.viewState) {
        ViewBlock(s, f);
    } else {
        Dsp4EndCommand(s);
    }
}

// ---- $0008: left and right edges of two road polygons ----

uint8_t ClippedEdge(int16_t value, int16_t left, int16_t right)
{
    // The right limit is applied last, so it wins if the two limits cross. With limits 0 and 255,
    // an edge at 300 becomes 255 and one at -20 becomes 0.
    const int16_t v = value > left ? value : left;
    return static_cast<uint8_t>(v < right ? v : right);
}

void PolygonFirstBlock(KzvDsp4State &s)
{
    for (int i = 0; i < 4; ++i) {
        // i runs over polygon and side together: i = 2 is the left side of polygon 1, with its
        // right limit at byte 4 and its left limit at byte 12.
        const int k = i >> 1, side = i & 1;
        s.poly_clipRt[k][side] = Dsp4Word(s, 0 + 2 * i);
        s.poly_clipLf[k][side] = Dsp4Word(s, 8 + 2 * i);
        s.poly_cx[k][side] = Dsp4Word(s, 32 + 2 * i);
        s.poly_ptr[k][side] = Dsp4Word(s, 40 + 2 * i);
        s.poly_bottom[k][side] = Dsp4Word(s, 48 + 2 * i);
        s.poly_top[k][side] = Dsp4Word(s, 56 + 2 * i);
    }
    s.distance = Dsp4Word(s, 72);
    s.poly_start[0] = Dsp4Word(s, 74);
    s.poly_raster[0][0] = s.poly_raster[0][1] = Dsp4Word(s, 76);
    s.poly_start[1] = Dsp4Word(s, 78);
    s.poly_raster[1][0] = s.poly_raster[1][1] = Dsp4Word(s, 80);
    s.poly_plane[0] = s.poly_plane[1] = s.distance;
    for (int side = 0; side < 2; ++side) {
        // Just polygon 0 gets starting edges, two bytes, left before right. The distance is not
        // applied to them.
        const int16_t edge = W16(Dsp4Word(s, 82 + 2 * side) - s.poly_start[0] + s.poly_cx[0][side]);
        Dsp4EmitByte(s, ClippedEdge(edge, s.poly_clipLf[0][side], s.poly_clipRt[0][side]));
    }
    Dsp4AskFor(s, 2, 1);
}

void PolygonSegments(KzvDsp4State &s)
{
    const int16_t x[2] = {Dsp4Word(s, 0), Dsp4Word(s, 4)};
    const int16_t ras[2] = {Dsp4Word(s, 2), Dsp4Word(s, 6)};
    const int16_t ef[2][2] = {{Dsp4Word(s, 8), Dsp4Word(s, 10)}, {Dsp4Word(s, 12), Dsp4Word(s, 14)}};
    s.out_count = 0;
    for (int k = 0; k < 2; ++k) {
        // Each polygon keeps its own raster row, and rows are produced just when the new row lies
        // above it. A row above the polygon's top gives no segments either, but by then the raster
        // row has moved.
        int16_t S = W16(s.poly_raster[k][0] - ras[k]);
        if (S > 0)
            s.poly_raster[k][0] = s.poly_raster[k][1] = ras[k];
        else
            S = 0;
        if (ras[k] < s.poly_top[k][0])
            S = 0;
        Dsp4EmitWord(s, S);
        const int16_t e = ef[k][0], f = ef[k][1];
        // Either of these two slopes makes polygon 0 use the plane, start and x of polygon 1. This
        // works because polygon 1 is handled second and its values are still the old ones at that
        // point.
        const int j = (e == -16383 || f == 16383) ? 1 : k;
        if (S != 0) {
            const int16_t pl = s.poly_plane[j], st = s.poly_start[j];
            // The distance an edge travels over the stretch. Added to the starting value below, it
            // gives centre - x + e * distance, which is the starting formula with the new x and
            // distance put in, so successive stretches join up.
            const int16_t dl = W16((st + Mul(e, s.distance)) - (x[j] + Mul(e, pl)));
            const int16_t dr = W16((st + Mul(f, s.distance)) - (x[j] + Mul(f, pl)));
            int32_t stepL = Wrap32(int64_t(2) * Recip(S) * dl), stepR = Wrap32(int64_t(2) * Recip(S) * dr);
            // Recip(1) is -32768 and not +32768, so the step comes out with the wrong sign for a
            // single row; this turns it round again.
            if (S == 1) {
                stepL = Wrap32(-int64_t(stepL));
                stepR = Wrap32(-int64_t(stepR));
            }
            int32_t left = Wrap32(int64_t(W16(s.poly_cx[k][0] - st + Mul(e, pl))) * 65536);
            int32_t right = Wrap32(int64_t(W16(s.poly_cx[k][1] - st + Mul(f, pl))) * 65536);
            // Set after the steps and the starting edges have used the old plane. Without rows to
            // draw, the plane stays where it was.
            s.poly_plane[k] = s.distance;
            for (int32_t n = 0; n < S && s.out_count + 4 <= kDsp4OutputSize; ++n) {
                // Stepping comes before the output, unlike in SegmentList, so the last row lands
                // on the new edge. Each row takes four bytes: the pointer word and the two clipped
                // edges.
                left = Wrap32(int64_t(left) + stepL);
                right = Wrap32(int64_t(right) + stepR);
                Dsp4EmitWord(s, s.poly_ptr[k][0]);
                Dsp4EmitByte(s, ClippedEdge(High(left), s.poly_clipLf[k][0], s.poly_clipRt[k][0]));
                Dsp4EmitByte(s, ClippedEdge(High(right), s.poly_clipLf[k][1], s.poly_clipRt[k][1]));
                s.poly_ptr[k][0] = W16(s.poly_ptr[k][0] - 4);
                s.poly_ptr[k][1] = W16(s.poly_ptr[k][1] - 4);
            }
        }
        s.poly_start[k] = x[j];
    }
    Dsp4AskFor(s, 2, 1);
}

void RunPolygonCommand(KzvDsp4State &s)
{
    switch (s.Logic) {
    case 0:
        PolygonFirstBlock(s);
        break;
    case 1:
        s.distance = Dsp4Word(s, 0);
        if (s.distance == kEndMarker) {
            // A zero segment count tells the game that no more rows follow.
            Dsp4EmitWord(s, 0);
            Dsp4EndCommand(s);
        } else {
            Dsp4AskFor(s, 16, 2);
        }
        break;
    case 2:
        PolygonSegments(s);
        break;
    default:
        Dsp4EndCommand(s);
        break;
    }
}

// ---- $0009: sprites along the road ----

bool IsSpriteGroupCode(uint16_t v)
{
    // The high byte alone decides; the low byte of the code may be anything.
    switch (v >> 8) {
    case 0x20:
    case 0x2E:
    case 0x40:
    case 0x60:
    case 0xA0:
    case 0xC0:
    case 0xE0:
        return true;
    default:
        return false;
    }
}

void SpriteRaster(KzvDsp4State &s)
{
    s.raster = Dsp4Word(s, 0);
    // The clip row moves upwards only, so nearer road already passed keeps hiding what lies behind
    // it. With viewport_bottom = 224 and poly_bottom = 112, raster 40 gives a clip row of 152.
    if (s.raster < s.poly_raster[0][0]) {
        s.poly_raster[0][0] = s.raster;
        s.sprite_clipy = W16(s.raster - s.poly_bottom[0][0] + s.viewport_bottom);
    }
    s.distance = Dsp4Word(s, 2);
    // The distance word doubles as a selector: $8000 ends the command, 0 asks for another raster
    // and distance pair, $9000 announces a 14-byte perspective block, and other values are a real
    // distance for SpriteOnRoad.
    if (s.distance == kEndMarker)
        Dsp4EndCommand(s);
    else if (s.distance == 0)
        Dsp4AskFor(s, 4, 1);
    else if (s.distance == kSpriteBlockMarker)
        Dsp4AskFor(s, 14, 2);
    else
        Dsp4AskFor(s, 10, 4);
}

void SpritePerspective(KzvDsp4State &s)
{
    // An unsigned fraction of 65536 that blends between two pairs of values. With c = 100, b = 0
    // and a = $8000 the height is 100 - 50 = 50.
    const int32_t a = static_cast<uint16_t>(Dsp4Word(s, 0));
    const int16_t b = Dsp4Word(s, 2), c = Dsp4Word(s, 4), d = Dsp4Word(s, 6), e = Dsp4Word(s, 8);
    // Replaces the $9000 marker left by SpriteRaster with the distance the projection below needs.
    s.distance = Dsp4Word(s, 10);
    const int16_t g = Dsp4Word(s, 12);
    const int16_t g2 = W16(g - ((int32_t(W16(d - e)) * a) >> 16) - e);
    Dsp4EmitWord(s, g2);
    s.sprite_x = W16(Mul(s.distance, g2) + s.viewport_cx);
    const int16_t height = W16(c - ((int32_t(W16(c - b)) * a) >> 16));
    s.sprite_y = W16(Mul(s.distance, height) - s.poly_bottom[0][0] + s.viewport_bottom);
    Dsp4AskFor(s, 4, 3);
}

void SpriteOffset(KzvDsp4State &s)
{
    s.sprite_y = W16(s.sprite_y + Dsp4Word(s, 0));
    // A new sprite starts with large pieces; a zero code in SpriteCode switches it to small ones.
    s.sprite_size = 1;
    s.sprite_attr = Dsp4Word(s, 2);
    Dsp4AskFor(s, 2, 5);
}

void SpriteOnRoad(KzvDsp4State &s)
{
    s.poly_cx[0][0] = Dsp4Word(s, 0);
    s.poly_raster[0][1] = Dsp4Word(s, 2);
    // Subtracting this from viewport_bottom puts the sprite's foot at raster + viewport_cy, the
    // same base SpriteRaster uses for the clip row.
    s.segments = W16(s.poly_bottom[0][0] - s.raster);
    s.sprite_x = W16(Mul(Dsp4Word(s, 4), s.distance) + s.viewport_cx - Dsp4Word(s, 0));
    s.sprite_y = W16(Mul(Dsp4Word(s, 6), s.distance) + s.viewport_bottom - s.segments);
    s.sprite_size = 1;
    s.sprite_attr = Dsp4Word(s, 8);
    Dsp4AskFor(s, 2, 5);
}

void SpriteCode(KzvDsp4State &s)
{
    // The code stays in raster because SpritePlace adds it to the sprite's attribute.
    s.raster = Dsp4Word(s, 0);
    const uint16_t v = static_cast<uint16_t>(s.raster);
    if (s.raster == kEndMarker) {
        Dsp4EndCommand(s);
    } else if (v == 0) {
        // The first zero code switches to small pieces, the second ends the sprite and goes back
        // to a raster and distance pair.
        if (s.sprite_size) {
            s.sprite_size = 0;
            Dsp4AskFor(s, 2, 5);
        } else {
            Dsp4AskFor(s, 4, 1);
        }
    } else {
        // Codes outside the listed groups also lead back to the raster step, so the next four
        // bytes are then read as a raster and a distance.
        Dsp4AskFor(s, 4, IsSpriteGroupCode(v) ? 6 : 1);
    }
}

bool Between(int32_t lo, int32_t v, int32_t hi) { return lo <= v && v <= hi; }

void SpritePlace(KzvDsp4State &s)
{
    const int16_t y = W16(Dsp4Word(s, 0) + s.sprite_y), x = W16(Dsp4Word(s, 2) + s.sprite_x);
    // One less than the piece's size, so a piece partly past the left or top edge still counts:
    // with the left edge at 0, a large one passes at x = -15 and fails at -16.
    const int16_t h = s.sprite_size ? 15 : 7, cy = s.sprite_clipy;
    const bool large = s.sprite_size != 0;
    const bool onScreenX = Between(W16(s.viewport_left - h), x, s.viewport_right);
    bool visible = true;
    s.out_count = 0;
    // A piece that reaches the clip row gets an extra sprite exactly on that row, ahead of the
    // piece itself in the output. Both calls share the visible flag, so a rejection here also
    // drops the piece.
    if (Between(W16(cy - h), y, cy) && onScreenX && Between(W16(s.viewport_top - h), cy, s.viewport_bottom))
        Dsp4PlaceSprite(s, x, cy, kSpriteAttrOnClip, large, visible, false);
    if (onScreenX && Between(W16(s.viewport_top - h), y, s.viewport_bottom) && y <= cy)
        Dsp4PlaceSprite(s, x, y, W16(s.sprite_attr + s.raster), large, visible, false);
    // Row 256 is hidden by definition, so this adds no sprite and writes the zero word that closes
    // the list. A run therefore emits at most 14 bytes.
    Dsp4PlaceSprite(s, 0, 256, 0, false, visible, true);
    Dsp4AskFor(s, 2, 5);
}

void RunSpriteCommand(KzvDsp4State &s)
{
    switch (s.Logic) {
    case 0:
        s.viewport_cx = Dsp4Word(s, 0);
        s.viewport_cy = Dsp4Word(s, 2);
        s.viewport_left = Dsp4Word(s, 6);
        s.viewport_right = Dsp4Word(s, 8);
        s.viewport_top = Dsp4Word(s, 10);
        s.viewport_bottom = Dsp4Word(s, 12);
        // Has to be set before the raster steps, which convert road rows to screen rows with it.
        s.poly_bottom[0][0] = W16(s.viewport_bottom - s.viewport_cy);
        // Starts below the picture, so a first raster under 256 sets the clip row.
        s.poly_raster[0][0] = 256;
        Dsp4AskFor(s, 4, 1);
        break;
    case 1:
        SpriteRaster(s);
        break;
    case 2:
        SpritePerspective(s);
        break;
    case 3:
        SpriteOffset(s);
        break;
    case 4:
        SpriteOnRoad(s);
        break;
    case 5:
        SpriteCode(s);
        break;
    case 6:
        SpritePlace(s);
        break;
    default:
        Dsp4EndCommand(s);
        break;
    }
}

} // namespace

// Zero doubles as the answer for short commands, so a new long command needs an entry in the table
// below or Run will not pass it on.
bool Dsp4IsRoadCommand(uint16_t command) { return Dsp4LastRoadState(command) > 0; }

int Dsp4LastRoadState(uint16_t command)
{
    switch (command) {
    case 0x0001:
        return 3;
    case 0x0007:
    case 0x0008:
    case 0x000D:
        return 2;
    case 0x0009:
        return 6;
    case 0x000F:
        return 4;
    case 0x0010:
        return 3;
    default:
        return 0;
    }
}

void Dsp4RunRoadCommand(KzvDsp4State &s)
{
    // Must come before the handlers: they append to the output and decide whether the command
    // stays open.
    BeginRun(s);
    switch (s.command) {
    case 0x0001:
        RunWorldCommand(s, kForm0001);
        break;
    case 0x000D:
        RunWorldCommand(s, kForm000D);
        break;
    case 0x000F:
        RunWorldCommand(s, kForm000F);
        break;
    case 0x0007:
        RunViewCommand(s, kForm0007);
        break;
    case 0x0010:
        RunViewCommand(s, kForm0010);
        break;
    case 0x0008:
        RunPolygonCommand(s);
        break;
    case 0x0009:
        RunSpriteCommand(s);
        break;
    default:
        Dsp4EndCommand(s);
        break;
    }
}
