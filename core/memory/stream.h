// Byte streams over a file, a memory buffer, or a plain byte count.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class Stream {
public:
    virtual ~Stream() = default;
    // Next byte as 0-255, -1 at the end.
    virtual int ReadChar() = 0;
    // Reads a line of at most capacity - 1 bytes (newline kept); null when nothing was read.
    virtual char *ReadString(char *buffer, size_t capacity) = 0;
    // Reads a whole line (newline kept); sets `ended` when the data ran out.
    std::string ReadLine(bool &ended);
    // Heap copy of a line (free with std::free), or null when the line is empty at the end.
    char *ReadLineCopy();
    virtual size_t Read(void *buffer, size_t n) = 0;
    virtual size_t Write(const void *buffer, size_t n) = 0;
    virtual uint64_t Tell() = 0;
    virtual uint64_t Size() = 0;
    // origin 0 start, 1 current position, 2 end; 0 on success.
    virtual int Seek(uint8_t origin, int32_t offset) = 0;
    // Releases what the stream holds and deletes the object.
    virtual void Close() = 0;
};

class fStream : public Stream {
public:
    explicit fStream(FILE *file) : file_(file) {}
    int ReadChar() override;
    char *ReadString(char *buffer, size_t capacity) override;
    size_t Read(void *buffer, size_t n) override;
    size_t Write(const void *buffer, size_t n) override;
    uint64_t Tell() override;
    uint64_t Size() override;
    int Seek(uint8_t origin, int32_t offset) override;
    void Close() override;

private:
    FILE *file_;
};

class memStream : public Stream {
public:
    // Writable stream over the caller's buffer.
    memStream(uint8_t *buffer, uint64_t size);
    // Read-only stream over the caller's buffer.
    memStream(const uint8_t *buffer, uint64_t size);
    int ReadChar() override;
    char *ReadString(char *buffer, size_t capacity) override;
    size_t Read(void *buffer, size_t n) override;
    size_t Write(const void *buffer, size_t n) override;
    uint64_t Tell() override;
    uint64_t Size() override;
    int Seek(uint8_t origin, int32_t offset) override;
    // Releases the buffer (allocated with new[]) and the stream.
    void Close() override;

private:
    uint8_t *start_;
    uint64_t size_;
    uint64_t left_;
    uint8_t *pos_;
    uint8_t readOnly_;
};

class nulStream : public Stream {
public:
    nulStream() = default;
    int ReadChar() override;
    char *ReadString(char *buffer, size_t capacity) override;
    size_t Read(void *buffer, size_t n) override;
    size_t Write(const void *buffer, size_t n) override;
    uint64_t Tell() override;
    uint64_t Size() override;
    int Seek(uint8_t origin, int32_t offset) override;
    void Close() override;

private:
    uint64_t count_ = 0;
};

// Opens a file with the C library's mode text; null when it cannot be opened.
fStream *OpenFileStream(const std::string &path, const char *mode);

// The rest of the stream from its current position.
std::vector<uint8_t> KzvReadWholeStream(Stream &stream);
