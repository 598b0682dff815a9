/* Inline code in a header, so line rows name a second file. */
static inline int helper_square(int x) {
    return x * x;
}
