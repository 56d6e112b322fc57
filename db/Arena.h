#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

// Values of variable length laid back to back, addressed by their offset in that sequence.
// Storage grows in fixed chunks, never by copying what is already there, so that loading a
// big result needs no more memory than the values themselves. No value spans two chunks.
template <typename T> class Arena {
public:
    static constexpr std::size_t chunkSize = std::size_t{1} << 18;

    std::uint64_t size() const { return size_; }

    // Appends `n` elements, each converted to T, and answers the sequence's new size.
    template <typename U> std::uint64_t append(const U* data, std::size_t n) {
        if (n == 0)
            return size_;
        if (chunks_.empty() || chunks_.back().capacity() - chunks_.back().size() < n) {
            chunks_.emplace_back();
            chunks_.back().reserve(std::max(n, chunkSize));
            starts_.push_back(size_);
        }
        if constexpr (std::is_same_v<T, U>) {
            chunks_.back().insert(chunks_.back().end(), data, data + n);
        } else {
            for (std::size_t i = 0; i < n; ++i)
                chunks_.back().push_back(static_cast<T>(data[i]));
        }
        size_ += n;
        return size_;
    }

    // The first element of the value that begins at `offset`.
    const T* at(std::uint64_t offset) const {
        const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
        const auto chunk = static_cast<std::size_t>(next - starts_.begin()) - 1;
        return chunks_[chunk].data() + (offset - starts_[chunk]);
    }

    std::size_t memoryUsage() const {
        std::size_t bytes = starts_.capacity() * sizeof(std::uint64_t);
        for (const auto& c : chunks_)
            bytes += c.capacity() * sizeof(T);
        return bytes;
    }

    void clear() {
        chunks_.clear();
        starts_.clear();
        size_ = 0;
    }

private:
    std::vector<std::vector<T>> chunks_;
    std::vector<std::uint64_t> starts_; // offset of each chunk's first element
    std::uint64_t size_ = 0;
};
