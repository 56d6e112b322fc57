#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// A sequence that grows without ever moving what it already holds: the first elements go into
// one block that grows as a vector does, up to `chunkSize`, and every later block holds
// `chunkSize` elements from the start. A vector's array of millions of values is copied whole
// each time it outgrows its room, on the thread that appends (the window's, for a big read);
// here the most ever copied at once is one block.
template <typename T> class ChunkedArray {
public:
    static constexpr std::size_t chunkBits = 16;
    static constexpr std::size_t chunkSize = std::size_t{1} << chunkBits;

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    const T& operator[](std::size_t index) const {
        return chunks_[index >> chunkBits][index & (chunkSize - 1)];
    }

    void push_back(const T& value) {
        if (chunks_.empty() || chunks_.back().size() == chunkSize)
            startChunk();
        chunks_.back().push_back(value);
        ++size_;
    }

    // Appends `n` elements, each converted to T.
    template <typename U> void append(const U* first, std::size_t n) {
        while (n > 0) {
            if (chunks_.empty() || chunks_.back().size() == chunkSize)
                startChunk();
            std::vector<T>& chunk = chunks_.back();
            const std::size_t taken = std::min(n, chunkSize - chunk.size());
            if (chunk.capacity() < chunk.size() + taken)
                chunk.reserve(
                    std::min(chunkSize, std::max(chunk.capacity() * 2, chunk.size() + taken)));
            chunk.insert(chunk.end(), first, first + taken);
            size_ += taken;
            first += taken;
            n -= taken;
        }
    }

    // Appends every element of `other`, in order, each converted to T.
    template <typename U> void appendAll(const ChunkedArray<U>& other) {
        other.forEachChunk([this](const U* data, std::size_t n) { append(data, n); });
    }

    // Calls `visit(data, count)` for each block in order.
    template <typename Visit> void forEachChunk(Visit visit) const {
        for (const std::vector<T>& chunk : chunks_)
            visit(chunk.data(), chunk.size());
    }

    void clear() {
        chunks_.clear();
        size_ = 0;
    }

    std::size_t memoryUsage() const {
        std::size_t bytes = chunks_.capacity() * sizeof(std::vector<T>);
        for (const std::vector<T>& chunk : chunks_)
            bytes += chunk.capacity() * sizeof(T);
        return bytes;
    }

private:
    void startChunk() {
        chunks_.emplace_back();
        if (chunks_.size() > 1)
            chunks_.back().reserve(chunkSize);
    }

    std::vector<std::vector<T>> chunks_;
    std::size_t size_ = 0;
};
