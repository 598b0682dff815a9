// Seed object for the ELF fuzzer: C++ names (mangled), templates, inline
// functions from a header and a second namespace.
#include "plain_helpers.h"

namespace seed {

template <typename T, int N>
struct Box {
    T items[N];
    T sum() const {
        T total{};
        for (int i = 0; i < N; ++i) total += items[i];
        return total;
    }
};

template struct Box<int, 3>;
template struct Box<double, 2>;

long scale(long v, int by) { return v * helper_square(by); }

}  // namespace seed

namespace other {
int call(const seed::Box<int, 3>& b) { return b.sum() + 1; }
}  // namespace other
