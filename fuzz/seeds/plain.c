/* Seed object for the ELF fuzzer: C functions in two files (this one and a
 * header), a static function, a zero-size alias, an indirect function. */
#include "plain_helpers.h"

static int counter;

static int bump(int by) {
    counter += by;
    return counter;
}

int plain_add(int a, int b) {
    int sum = a + b;
    return bump(sum);
}

int plain_loop(int n) {
    int acc = 0;
    for (int i = 0; i < n; ++i) {
        acc += helper_square(i);
    }
    return acc;
}

__asm__(".globl zero_size_marker\n.type zero_size_marker,@function\nzero_size_marker:\n");

static int impl_fast(void) { return 1; }
static int (*resolve_choice(void))(void) { return impl_fast; }
int chosen(void) __attribute__((ifunc("resolve_choice")));
