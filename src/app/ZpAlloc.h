// ZpAlloc: an allocation pool that keeps count of the bytes it handed out. One pool serves one thread.
#pragma once

#include <QObject>

#include <cstddef>
#include <unordered_map>

class ZpAlloc : public QObject
{
public:
    explicit ZpAlloc(QObject* parent);
    // Forgets its records; the blocks stay allocated.
    ~ZpAlloc() override = default;

    // Null on failure (then wasError() is true until the next allocation).
    void* mAlloc(size_t size);
    // Frees a block of this pool; other pointers are ignored.
    void mFree(void* block);
    size_t getSize() const { return total; }
    float getSizeM() const { return float(total) / 1024.0f / 1024.0f; }
    bool wasError() const { return error; }
    // Sets the total to 0; records and blocks stay.
    void reset() { total = 0; }

private:
    std::unordered_map<void*, size_t> blocks;
    size_t total = 0;
    bool error = false;
};
