#pragma once

#include <cstdlib>
#include <string>

namespace foldmatch::test {

// Sets or removes an environment variable of this process, on every system the tests run on.
inline void setEnvironment(std::string const& name, std::string const& value)
{
#ifdef _WIN32
    ::_putenv_s(name.c_str(), value.c_str());
#else
    ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unsetEnvironment(std::string const& name)
{
#ifdef _WIN32
    ::_putenv_s(name.c_str(), ""); // an empty value removes the variable there
#else
    ::unsetenv(name.c_str());
#endif
}

}
