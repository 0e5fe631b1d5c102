#pragma once

#include <QString>

namespace zelvo {

// The https address of the maker's web site, fixed at build time, with no trailing slash.
QString site_base_url();

} // namespace zelvo
