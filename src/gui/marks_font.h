#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

class QFont;
class QWidget;

namespace zelvo {

// The font the program carries for the marks of its logs and queue table (U+2714, U+23F9,
// U+274C, U+23F8, U+25B6, U+26A0, U+23F3, U+2B07, U+2699): Symbola cut down to them and renamed
// (resources/fonts/README.md), so that they show even where no installed font has them.
inline const QString MARKS_FONT_FAMILY = QStringLiteral("Zelvo Marks");
inline const QString MARKS_FONT_RESOURCE = QStringLiteral(":/fonts/ZelvoMarks.ttf");

// Adds the font to the application's fonts the first time; later calls only repeat whether that
// worked. Needs the application object.
bool register_marks_font();

// The families a font with the marks behind it has: the family the font resolves to, then the
// marks font. Text keeps its own font; only a character that font lacks comes from the marks.
QStringList marks_fallback_families(const QFont &font);

// Registers the font and lets each widget's text fall back to it; the widget keeps the rest of
// its font (size, weight) as it inherits it.
void use_marks_font(std::initializer_list<QWidget *> widgets);

} // namespace zelvo
