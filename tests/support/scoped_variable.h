#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace foldmatch::test {

// An environment variable set for one scope (a test's log, journal or trash folder), then put back.
class ScopedVariable {
public:
    ScopedVariable(char const* name, std::string const& value) : m_name(name)
    {
        if (char const* old = std::getenv(name))
            m_saved = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedVariable()
    {
        if (m_saved)
            ::setenv(m_name, m_saved->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedVariable(ScopedVariable const&) = delete;
    ScopedVariable& operator=(ScopedVariable const&) = delete;

private:
    char const* m_name;
    std::optional<std::string> m_saved;
};

}
