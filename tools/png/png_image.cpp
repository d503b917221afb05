/*
 * Converts RGB565 pictures to 8-bit RGB, writes them as PNG files and reads simple PNG files back.
 * WritePng builds the whole file in memory, with unfiltered rows compressed into one data chunk.
 * ReadPng walks the chunks, joins the picture data, inflates it and undoes the row filters, giving
 * three bytes a pixel whatever the colour type. Both return false with a reason in `error`, and a
 * failed read also empties the image.
 */
#include "tools/png/png_image.h"

#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Limits what a header can make ReadPng allocate: an RGBA picture with both sides at the limit
// takes about 1 GiB unpacked.
constexpr uint32_t kMaxSide = 16384;

// PNG stores its numbers high byte first, and the shifts give that order on any host.
void PutU32(std::vector<uint8_t> &out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

uint32_t GetU32(const uint8_t *p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void PutChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data)
{
    PutU32(out, static_cast<uint32_t>(data.size()));
    // Taken after the length has been written, because the checksum covers the type and the data
    // but not the length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0, out.data() + start, static_cast<uInt>(out.size() - start));
    PutU32(out, static_cast<uint32_t>(crc));
}

// Predicts a byte from its left (a), upper (b) and upper-left (c) neighbours by taking the one
// nearest to a + b - c. For 10, 20 and 12 the target is 18, the distances are 8, 2 and 6, and the
// result is 20. Ties go to a, then b; another order would decode some pictures wrongly.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Replaces the image, so rows already decoded do not reach the caller. Returning false lets
// ReadPng fail in one statement.
bool Fail(std::string &error, const char *why, RgbImage &image)
{
    error = why;
    image = RgbImage{};
    return false;
}

} // namespace

// `pitch` is the distance between rows in pixels, not bytes, and may be larger than `width`.
RgbImage RgbFromRgb565(const uint16_t *rows, uint32_t pitch, uint32_t width, uint32_t height)
{
    RgbImage image;
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(size_t(width) * height * 3);
    uint8_t *out = image.Pixels.data();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const uint16_t c = rows[size_t(y) * pitch + x];
            // The top bits are repeated in the empty low bits, so the full range is reached: red
            // 31 becomes 248 | 7 = 255, and 0 stays 0. A shift alone would end at 248.
            const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
            *out++ = static_cast<uint8_t>((r << 3) | (r >> 2));
            *out++ = static_cast<uint8_t>((g << 2) | (g >> 4));
            *out++ = static_cast<uint8_t>((b << 3) | (b >> 2));
        }
    return image;
}

bool WritePng(const std::string &path, const RgbImage &image, std::string &error)
{
    // The size check comes first because the loop below copies rows by width and height without
    // looking at the vector's length.
    if (image.Width == 0 || image.Height == 0 || image.Pixels.size() != size_t(image.Width) * image.Height * 3) {
        error = "empty or inconsistent picture";
        return false;
    }
    std::vector<uint8_t> raw;
    raw.reserve(size_t(image.Width * 3 + 1) * image.Height);
    for (uint32_t y = 0; y < image.Height; ++y) {
        // Each row gets one filter byte in front, so a row of 256 pixels takes 769 bytes.
        raw.push_back(0); // no filter
        const uint8_t *row = image.Pixels.data() + size_t(y) * image.Width * 3;
        raw.insert(raw.end(), row, row + size_t(image.Width) * 3);
    }
    // The worst-case size. compress2 replaces it with the real one, and the buffer is cut to that
    // afterwards.
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) {
        error = "compression failed";
        return false;
    }
    packed.resize(packedSize);

    std::vector<uint8_t> file(kSignature, kSignature + 8);
    std::vector<uint8_t> header;
    PutU32(header, image.Width);
    PutU32(header, image.Height);
    header.insert(header.end(), {8, 2, 0, 0, 0}); // 8-bit RGB, deflate, no filter set, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", packed);
    PutChunk(file, "IEND", {});

    // Opened after the compression succeeded, so an earlier failure leaves an existing file as it
    // was.
    std::ofstream out(path, std::ios::binary);
    if (!out) {
        error = "cannot open " + path + " for writing";
        return false;
    }
    out.write(reinterpret_cast<const char *>(file.data()), static_cast<std::streamsize>(file.size()));
    if (!out.good()) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

bool ReadPng(const std::string &path, RgbImage &image, std::string &error)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Fail(error, "cannot open the file", image);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 8 || std::memcmp(file.data(), kSignature, 8) != 0)
        return Fail(error, "not a PNG file", image);

    uint32_t width = 0, height = 0;
    uint8_t colourType = 0;
    bool haveHeader = false, ended = false;
    std::vector<uint8_t> packed;
    size_t at = 8;
    // 12 bytes are the length, type and checksum of an empty chunk. This also keeps the
    // subtraction in the next test from wrapping below zero.
    while (at + 12 <= file.size()) {
        const uint32_t length = GetU32(&file[at]);
        // Compared by subtraction, since adding a huge length could overflow. After this test, the
        // data and its checksum are known to lie inside the file.
        if (length > file.size() - at - 12)
            return Fail(error, "chunk runs past the end of the file", image);
        const uint8_t *type = &file[at + 4];
        const uint8_t *data = &file[at + 8];
        const uLong crc = crc32(0, type, length + 4);
        if (crc != GetU32(data + length))
            return Fail(error, "chunk checksum mismatch", image);
        // Chunks of other types are passed over, though their checksum has been tested by then.
        if (std::memcmp(type, "IHDR", 4) == 0) {
            if (length != 13)
                return Fail(error, "bad header chunk", image);
            width = GetU32(data);
            height = GetU32(data + 4);
            colourType = data[9];
            if (data[8] != 8 || (colourType != 0 && colourType != 2 && colourType != 6) || data[10] != 0 ||
                data[11] != 0 || data[12] != 0)
                return Fail(error, "only 8-bit non-interlaced grey, RGB or RGBA pictures are read", image);
            if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
                return Fail(error, "picture size out of range", image);
            haveHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            // Several data chunks form one zlib stream, so they are joined before unpacking.
            packed.insert(packed.end(), data, data + length);
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            ended = true;
            break;
        }
        at += 12 + size_t(length);
    }
    if (!haveHeader || !ended)
        return Fail(error, "header or end chunk missing", image);

    // With 8 bits a channel this is also the distance in bytes to the same channel of the pixel on
    // the left.
    const uint32_t channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 1;
    const size_t stride = size_t(width) * channels;
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf rawSize = static_cast<uLongf>(raw.size());
    // Too much data does not fit the buffer and fails in uncompress; too little shows in rawSize.
    // So the rows below can be read without further length checks.
    if (uncompress(raw.data(), &rawSize, packed.data(), static_cast<uLong>(packed.size())) != Z_OK ||
        rawSize != raw.size())
        return Fail(error, "picture data damaged or of the wrong size", image);

    // The first row has nothing above it, and the filters count that as zeros.
    std::vector<uint8_t> previous(stride, 0), current(stride);
    image.Width = width;
    image.Height = height;
    image.Pixels.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t filter = raw[y * (stride + 1)];
        const uint8_t *src = &raw[y * (stride + 1) + 1];
        for (size_t i = 0; i < stride; ++i) {
            // Reads `current`, not the source, because filters work on bytes already restored. The
            // row therefore has to be decoded from left to right.
            const int a = i >= channels ? current[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= channels ? previous[i - channels] : 0;
            int v;
            switch (filter) {
            case 0: v = src[i]; break;
            case 1: v = src[i] + a; break;
            case 2: v = src[i] + b; break;
            case 3: v = src[i] + (a + b) / 2; break;
            case 4: v = src[i] + Paeth(a, b, c); break;
            default: return Fail(error, "unknown row filter", image);
            }
            // The cast keeps the sum modulo 256, as the filters need: 200 + 100 = 300 becomes 44.
            current[i] = static_cast<uint8_t>(v);
        }
        uint8_t *out = &image.Pixels[size_t(y) * width * 3];
        // Grey is copied to all three channels, and the alpha of an RGBA pixel is dropped.
        for (uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                out[x * 3 + k] = current[size_t(x) * channels + (channels == 1 ? 0 : k)];
        // This row becomes the one above for the next pass. The old contents of `current` do not
        // matter, since each byte is written before it is read.
        previous.swap(current);
    }
    return true;
}
