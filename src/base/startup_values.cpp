/*
 * Resolves a relative resource name against APP_DIR with the platform's separator.
 */
#include "base/startup_values.h"

#include "base/paths.h"

namespace zelvo {

QString StartupValues::resource_path(const QString &relative_path) const
{
    return join_path(APP_DIR, relative_path, IS_WINDOWS);
}

} // namespace zelvo
