// Lays pieces out one after another in a block of doubles, or, without a
// block, only counts them: so that one function can both size a block and
// carve it, and the two can never disagree.
#ifndef QUILLON_BLOCK_LAYOUT_H
#define QUILLON_BLOCK_LAYOUT_H

#include <cstddef>
#include <cstdint>

namespace quillon {

class block_layout {
   public:
    // block may be null: then take() returns null and only counts.
    explicit block_layout(double *block) : block_(block) {}

    // The next n doubles.
    double *take(std::size_t n) {
        double *piece = block_ ? block_ + used_ : nullptr;
        used_ += n;
        return piece;
    }

    // Moves to the next 64-byte boundary (a cache line). The up to 7
    // doubles that this skips depend on where the block lies; the rest of
    // the 7 are counted at the end, so that used() does not.
    void align64() {
        std::size_t skip = 0;
        if (block_) {
            const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block_ + used_);
            skip = (64 - at % 64) % 64 / sizeof(double);
        }
        used_ += skip;
        tail_ += 7 - skip;
    }

    // The doubles the layout takes, whatever the block's address.
    std::size_t used() const { return used_ + tail_; }

   private:
    double *block_;
    std::size_t used_ = 0;
    std::size_t tail_ = 0;
};

}  // namespace quillon

#endif
