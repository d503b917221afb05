/*
 * Gives files, memory buffers and a byte counter one reading and writing interface. Line reading
 * is built once in the base class on top of each stream's ReadString, and whole-stream reading on
 * ReadChar, so both depend on how these signal the end. Close deletes the object, so it must be
 * the last call and suits only streams created with new; the destructors release neither file nor
 * buffer.
 */
#include "core/memory/stream.h"

#include <cstdlib>
#include <cstring>

std::string Stream::ReadLine(bool &ended)
{
    ended = false;
    std::string result;
    char piece[1024];
    // Joins pieces until one ends in a newline. A 3000-byte line arrives as 1023, 1023 and 954
    // bytes. A last line without a newline is returned with `ended` set, because the next read
    // yields nothing.
    while (result.empty() || result.back() != '\n') {
        if (!ReadString(piece, sizeof piece)) {
            ended = true;
            break;
        }
        result.append(piece, strnlen(piece, sizeof piece));
    }
    return result;
}

char *Stream::ReadLineCopy()
{
    bool ended = false;
    const std::string line = ReadLine(ended);
    // Both tests are needed: text that runs out without a newline is still a line to return. Null
    // also results when the allocation fails.
    if (line.empty() && ended)
        return nullptr;
    char *copy = static_cast<char *>(std::malloc(line.size() + 1));
    if (copy)
        std::memcpy(copy, line.c_str(), line.size() + 1);
    return copy;
}

// fStream

int fStream::ReadChar() { return std::fgetc(file_); }

char *fStream::ReadString(char *buffer, size_t capacity)
{
    // fgets takes an int, so a larger capacity would not survive the cast below.
    if (capacity == 0 || capacity > 0x7FFFFFFF)
        return nullptr;
    return std::fgets(buffer, static_cast<int>(capacity), file_);
}

size_t fStream::Read(void *buffer, size_t n) { return std::fread(buffer, 1, n, file_); }

size_t fStream::Write(const void *buffer, size_t n) { return std::fwrite(buffer, 1, n, file_); }

uint64_t fStream::Tell() { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(std::ftell(file_)))); }

// Measures by seeking to the end, then leaves the position at the start of the file, so a caller
// in mid-read must seek back itself.
uint64_t fStream::Size()
{
    std::fseek(file_, 0, SEEK_END);
    const long size = std::ftell(file_);
    std::fseek(file_, 0, SEEK_SET);
    return size < 0 ? 0 : static_cast<uint64_t>(size);
}

int fStream::Seek(uint8_t origin, int32_t offset)
{
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0)
        return -1;
    return std::fseek(file_, offset, whence);
}

void fStream::Close()
{
    std::fclose(file_);
    delete this;
}

fStream *OpenFileStream(const std::string &path, const char *mode)
{
    FILE *file = std::fopen(path.c_str(), mode);
    return file ? new fStream(file) : nullptr;
}

// memStream

memStream::memStream(uint8_t *buffer, uint64_t size)
    : start_(buffer), size_(size), left_(size), pos_(buffer), readOnly_(0)
{
}

memStream::memStream(const uint8_t *buffer, uint64_t size)
    : start_(const_cast<uint8_t *>(buffer)), size_(size), left_(size), pos_(const_cast<uint8_t *>(buffer)),
      readOnly_(1)
{
}

int memStream::ReadChar()
{
    if (left_ == 0)
        return -1;
    --left_;
    return *pos_++;
}

char *memStream::ReadString(char *buffer, size_t capacity)
{
    if (capacity == 0)
        return nullptr;
    if (capacity == 1) {
        buffer[0] = 0;
        return buffer;
    }
    // Stops one short of the capacity to keep room for the terminating zero.
    size_t n = 0;
    while (n < capacity - 1) {
        const int c = ReadChar();
        if (c < 0)
            break;
        buffer[n++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    buffer[n] = 0;
    return n == 0 ? nullptr : buffer;
}

size_t memStream::Read(void *buffer, size_t n)
{
    // Clamps to what is left: asking for 10 bytes with 4 remaining copies 4 and returns 4.
    const size_t count = n < left_ ? n : static_cast<size_t>(left_);
    if (count) {
        std::memcpy(buffer, pos_, count);
        pos_ += count;
        left_ -= count;
    }
    return count;
}

size_t memStream::Write(const void *buffer, size_t n)
{
    if (readOnly_)
        return 0;
    const size_t count = n < left_ ? n : static_cast<size_t>(left_);
    if (count) {
        std::memcpy(pos_, buffer, count);
        pos_ += count;
        left_ -= count;
    }
    return count;
}

// Works because each move changes `pos_` and `left_` together, keeping `pos_` at `start_ + (size_
// - left_)`.
uint64_t memStream::Tell() { return size_ - left_; }

uint64_t memStream::Size() { return size_; }

int memStream::Seek(uint8_t origin, int32_t offset)
{
    int64_t target = 0;
    if (origin == 0)
        target = offset;
    else if (origin == 1)
        target = static_cast<int64_t>(size_ - left_) + offset;
    else if (origin == 2)
        target = static_cast<int64_t>(size_) + offset;
    // A target equal to the size is valid and means the end. With size 100, origin 2 and offset
    // -10 give target 90 and 10 bytes left. A rejected seek leaves the position unchanged.
    if (target < 0 || static_cast<uint64_t>(target) > size_)
        return -1;
    pos_ = start_ + target;
    left_ = size_ - static_cast<uint64_t>(target);
    return 0;
}

void memStream::Close()
{
    // Applies to read-only streams as well, so the caller must not free the buffer again after
    // closing.
    delete[] start_;
    delete this;
}

// nulStream

int nulStream::ReadChar() { return 0; }

char *nulStream::ReadString(char *buffer, size_t capacity)
{
    if (capacity)
        buffer[0] = 0;
    return nullptr;
}

size_t nulStream::Read(void *, size_t) { return 0; }

// Reports full success but stores only the count, so Size afterwards tells how many bytes the same
// output would need.
size_t nulStream::Write(const void *, size_t n)
{
    count_ += n;
    return n;
}

uint64_t nulStream::Tell() { return 0; }

uint64_t nulStream::Size() { return count_; }

int nulStream::Seek(uint8_t origin, int32_t offset)
{
    if (origin == 0 || origin == 1)
        count_ = static_cast<uint64_t>(static_cast<int64_t>(offset));
    else if (origin == 2)
        count_ += static_cast<uint64_t>(static_cast<int64_t>(offset));
    else
        count_ = 0;
    return 0;
}

void nulStream::Close() { delete this; }

std::vector<uint8_t> KzvReadWholeStream(Stream &stream)
{
    std::vector<uint8_t> out;
    uint8_t block[4096];
    size_t filled = 0;
    for (int c; (c = stream.ReadChar()) >= 0;) {
        block[filled++] = static_cast<uint8_t>(c);
        if (filled == sizeof block) {
            out.insert(out.end(), block, block + filled);
            filled = 0;
        }
    }
    // Adds the last partial block: of 5000 bytes, 4096 were added in the loop and 904 here. With
    // nothing pending it adds nothing.
    out.insert(out.end(), block, block + filled);
    return out;
}
