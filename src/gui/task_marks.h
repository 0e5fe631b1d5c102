#pragma once

#include "queue/task_state.h"

#include <QColor>
#include <QIcon>
#include <QString>

namespace zelvo {

// How a row of the queue table shows its task's state: a mark from the program's marks font in
// a colour of the state's kind (blue for the task in hand, green done, red failed, grey waiting
// or stopped, orange for a source that could not be read), and a few words for tooltips and
// screen readers.

// The mark, one character.
QString task_state_mark(TaskState state);

// Readable on light and dark backgrounds alike.
QColor task_state_colour(TaskState state);

// The mark drawn at any size and pixel ratio; selected rows get it in the palette's highlighted
// text colour, disabled ones faded.
QIcon task_state_icon(TaskState state);

QString task_state_label(TaskState state);

} // namespace zelvo
