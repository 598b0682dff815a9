/* Adler-32 checksum of a text, shown on the entry page. */
enum { kAdlerModulus = 65521 };

unsigned int entry_checksum(const unsigned char *data, unsigned long len)
{
    unsigned int a = 1;
    unsigned int b = 0;
    for (unsigned long i = 0; i < len; ++i) {
        a = (a + data[i]) % kAdlerModulus;
        b = (b + a) % kAdlerModulus;
    }
    return (b << 16) | a;
}
