// On Windows the tests cannot run the fixture recipe (a bash script over the
// build machine's compilers): the cross build ran it with the host tools
// into the same folder before the tests were linked (tests/CMakeLists.txt).
#include "unit/elfparser/fixture_objects.h"

namespace elf_test {

void buildFixtures(const std::string& /*outDir*/) {}

}  // namespace elf_test
