// No exception escapes the program's entry points; should one ever do, end
// the process at once instead of pulling in the runtime's verbose handler
// (and with it the symbol demangler).
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler()
{
    std::abort();
}
}
