#pragma once

#include <QString>

#include <optional>

namespace zelvo {

// Presence test of a tool location. A path (anything with a directory separator) is present
// when it names an existing regular file. A bare command name is present when an executable
// regular file of that name is found on the search path. Returns the path to hand on: the
// location itself for a path, the full path found for a bare name.
std::optional<QString> resolve_tool(const QString &location);

} // namespace zelvo
