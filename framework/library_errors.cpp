// The standard library's throw helpers, defined by the program so that the
// library's own (which build std::logic_error and friends from copy-on-write
// strings) are not linked. See framework/library_errors.h.
//
// The messages the library passes are literals, so keeping the pointer is
// safe; the formatted variant keeps its format text as it is.
#include "framework/library_errors.h"

#include <new>
#include <typeinfo>

namespace std {

void __throw_bad_exception()
{
    throw std::bad_exception();
}

void __throw_bad_alloc()
{
    throw std::bad_alloc();
}

void __throw_bad_array_new_length()
{
    throw std::bad_array_new_length();
}

void __throw_bad_cast()
{
    throw std::bad_cast();
}

void __throw_bad_typeid()
{
    throw std::bad_typeid();
}

void __throw_logic_error(const char* message)
{
    throw CLibraryError(message);
}

void __throw_domain_error(const char* message)
{
    throw CLibraryError(message);
}

void __throw_invalid_argument(const char* message)
{
    throw CLibraryError(message);
}

void __throw_length_error(const char* message)
{
    throw CLibraryError(message);
}

void __throw_out_of_range(const char* message)
{
    throw CLibraryError(message);
}

void __throw_out_of_range_fmt(const char* format, ...)
{
    throw CLibraryError(format);
}

void __throw_runtime_error(const char* message)
{
    throw CLibraryError(message);
}

void __throw_range_error(const char* message)
{
    throw CLibraryError(message);
}

void __throw_overflow_error(const char* message)
{
    throw CLibraryError(message);
}

void __throw_underflow_error(const char* message)
{
    throw CLibraryError(message);
}

}  // namespace std
