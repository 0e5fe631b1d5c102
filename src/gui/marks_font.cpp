#include "gui/marks_font.h"

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

namespace zelvo {

bool register_marks_font()
{
    static const bool registered = [] {
        const int id = QFontDatabase::addApplicationFont(MARKS_FONT_RESOURCE);
        return id >= 0 && QFontDatabase::applicationFontFamilies(id).contains(MARKS_FONT_FAMILY);
    }();
    return registered;
}

QStringList marks_fallback_families(const QFont &font)
{
    // The family actually found, not the one asked for: Qt takes the first family of the list
    // that exists as the text's font, and an alias such as "Sans Serif" is not one, so the marks
    // font would become the text's font (its line height with it) and the letters a fallback.
    const QString own = QFontInfo(font).family();
    if (own == MARKS_FONT_FAMILY)
        return {own};
    return {own, MARKS_FONT_FAMILY};
}

void use_marks_font(std::initializer_list<QWidget *> widgets)
{
    register_marks_font();
    for (QWidget *widget : widgets) {
        // Only the families are set, so size and weight still follow the parent's font.
        QFont families;
        families.setFamilies(marks_fallback_families(widget->font()));
        widget->setFont(families);
    }
}

} // namespace zelvo
