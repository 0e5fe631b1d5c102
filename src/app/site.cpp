/*
 * Turns the build-time macro ZELVO_SITE_BASE_URL into a QString.
 */
#include "app/site.h"

namespace zelvo {

QString site_base_url() {
    return QStringLiteral(ZELVO_SITE_BASE_URL);
}

} // namespace zelvo
