#pragma once

#include "commands/dispatcher.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

namespace foldmatch::bench {

// Runs one command as the page would; a benchmark has no answer to a failure but to stop, saying which.
inline commands::Json mustCall(commands::AppState& state, commands::FrontEnd& front, std::string_view name, commands::Json const& args)
{
    auto result = commands::InvokeCommand(state, front, name, args);
    if (!result) {
        std::cerr << name << " failed: " << result.error().text() << "\n";
        std::exit(2);
    }
    return result.value();
}

}
