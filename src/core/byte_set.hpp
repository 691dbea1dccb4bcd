#pragma once

// A set of unsigned 8-bit numbers as a 256-bit mask: duplicates collapse by
// construction, copies are cheap and iteration is ascending.

#include <array>
#include <bit>
#include <cstdint>
#include <initializer_list>

namespace nabri {

class ByteSet {
public:
    constexpr ByteSet() = default;
    constexpr ByteSet(std::initializer_list<std::uint8_t> values) {
        for (auto v : values) insert(v);
    }

    constexpr void insert(std::uint8_t v) noexcept { words_[v >> 6] |= bit(v); }
    constexpr void erase(std::uint8_t v) noexcept { words_[v >> 6] &= ~bit(v); }
    [[nodiscard]] constexpr bool contains(std::uint8_t v) const noexcept {
        return (words_[v >> 6] & bit(v)) != 0;
    }
    [[nodiscard]] constexpr bool empty() const noexcept {
        return (words_[0] | words_[1] | words_[2] | words_[3]) == 0;
    }
    [[nodiscard]] constexpr int size() const noexcept {
        int n = 0;
        for (auto w : words_) n += std::popcount(w);
        return n;
    }

    // Calls f(value) for each member in ascending order.
    template <class F>
    constexpr void for_each(F&& f) const {
        for (unsigned w = 0; w < 4; ++w) {
            std::uint64_t bits = words_[w];
            while (bits != 0) {
                const int low = std::countr_zero(bits);
                f(static_cast<std::uint8_t>(w * 64 + static_cast<unsigned>(low)));
                bits &= bits - 1;
            }
        }
    }

    friend constexpr bool operator==(const ByteSet&, const ByteSet&) = default;

private:
    static constexpr std::uint64_t bit(std::uint8_t v) noexcept { return std::uint64_t{1} << (v & 63U); }
    std::array<std::uint64_t, 4> words_{};
};

}  // namespace nabri
