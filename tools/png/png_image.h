// 8-bit RGB pictures in PNG files, for the headless runner's frame output and the picture tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    uint32_t Width = 0;
    uint32_t Height = 0;
    std::vector<uint8_t> Pixels; // R, G, B per pixel, rows top to bottom
};

// RGB565 rows (pitch in pixels) to 8-bit RGB, each channel widened by repeating its top bits.
RgbImage RgbFromRgb565(const uint16_t *rows, uint32_t pitch, uint32_t width, uint32_t height);

// Writes an 8-bit RGB PNG. False (with the reason) when the file cannot be written.
bool WritePng(const std::string &path, const RgbImage &image, std::string &error);

// Reads an 8-bit greyscale, RGB or RGBA PNG (non-interlaced) into RGB. False, with the reason,
// for anything else or a damaged file; the image is then empty.
bool ReadPng(const std::string &path, RgbImage &image, std::string &error);
