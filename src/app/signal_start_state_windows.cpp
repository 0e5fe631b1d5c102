#ifdef _WIN32

#include "app/signal_start_state.h"

namespace zelvo {

// Nothing to reset: a Windows program inherits no signal dispositions or mask, and its children
// are ended through their job objects.
void reset_inherited_signal_state() {}

} // namespace zelvo

#endif
