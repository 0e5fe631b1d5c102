#include "gui/task_marks.h"

#include "gui/marks_font.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPixmap>
#include <QRawFont>

#include <algorithm>

namespace zelvo {

namespace {

// The size of the font's em square in which outlines are taken.
constexpr qreal OUTLINE_EM = 64;

// The outline of a mark, read from the bundled font itself (not through the font database, so
// no installed font can stand in), at a size from which it scales smoothly. Empty when the font
// lacks the mark.
QPainterPath mark_outline(const QString &mark)
{
    // Outlines are plain data and outlive the application object; a QRawFont would not.
    static QHash<QString, QPainterPath> outlines;
    if (const auto found = outlines.constFind(mark); found != outlines.constEnd())
        return *found;
    QPainterPath outline;
    QFile file(MARKS_FONT_RESOURCE);
    if (file.open(QIODevice::ReadOnly)) {
        const QRawFont font(file.readAll(), OUTLINE_EM);
        const QList<quint32> glyphs = font.glyphIndexesForString(mark);
        if (glyphs.size() == 1 && glyphs.front() != 0)
            outline = font.pathForGlyph(glyphs.front());
    }
    outlines.insert(mark, outline);
    return outline;
}

// Paints the mark's outline scaled to fill the rectangle (less a small margin), centred.
class MarkIconEngine : public QIconEngine {
public:
    MarkIconEngine(QPainterPath outline, QColor colour)
        : outline_(std::move(outline))
        , colour_(colour)
    {
    }

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        const QRectF bounds = outline_.boundingRect();
        if (bounds.isEmpty() || rect.isEmpty())
            return;
        const qreal margin = std::min(rect.width(), rect.height()) / 16.0;
        const QRectF target = QRectF(rect).adjusted(margin, margin, -margin, -margin);
        // Large marks fill the icon; small ones (a square, a cross) keep some of their smaller
        // size, as in text, so that they do not look heavier than the rest.
        const qreal scale =
            std::min({target.width() / bounds.width(), target.height() / bounds.height(),
                      std::min(target.width(), target.height()) / (0.75 * OUTLINE_EM)});
        QColor colour = colour_;
        if (mode == QIcon::Selected)
            colour = QGuiApplication::palette().color(QPalette::HighlightedText);
        else if (mode == QIcon::Disabled)
            colour.setAlphaF(0.4f);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->translate(target.center());
        painter->scale(scale, scale);
        painter->translate(-bounds.center());
        painter->fillPath(outline_, colour);
        painter->restore();
    }

    // Qt's own version leaves the pixels it does not paint undefined.
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine *clone() const override { return new MarkIconEngine(*this); }
    QString key() const override { return QStringLiteral("zelvo-mark"); }

private:
    QPainterPath outline_;
    QColor colour_;
};

} // namespace

QString task_state_mark(TaskState state)
{
    switch (state) {
    case TaskState::Waiting:
        return QStringLiteral("\u23F3");
    case TaskState::ProbeFailed:
        return QStringLiteral("\u26A0");
    case TaskState::Downloading:
        return QStringLiteral("\u2B07");
    case TaskState::Paused:
        return QStringLiteral("\u23F8");
    case TaskState::PostProcessing:
        return QStringLiteral("\u2699");
    case TaskState::Done:
        return QStringLiteral("\u2714");
    case TaskState::Failed:
        return QStringLiteral("\u274C");
    case TaskState::Stopped:
        return QStringLiteral("\u23F9");
    }
    return {};
}

QColor task_state_colour(TaskState state)
{
    // Mid tones with at least 3:1 contrast against both white and a dark grey (#2b2b2b).
    const QColor grey(0x87, 0x87, 0x87);
    const QColor blue(0x2f, 0x80, 0xed);
    switch (state) {
    case TaskState::Waiting:
    case TaskState::Stopped:
        return grey;
    case TaskState::ProbeFailed:
        return QColor(0xc8, 0x74, 0x00);
    case TaskState::Downloading:
    case TaskState::Paused:
    case TaskState::PostProcessing:
        return blue;
    case TaskState::Done:
        return QColor(0x2e, 0x9a, 0x46);
    case TaskState::Failed:
        return QColor(0xd9, 0x36, 0x36);
    }
    return grey;
}

QIcon task_state_icon(TaskState state)
{
    return QIcon(
        new MarkIconEngine(mark_outline(task_state_mark(state)), task_state_colour(state)));
}

QString task_state_label(TaskState state)
{
    switch (state) {
    case TaskState::Waiting:
        return QStringLiteral("Waiting");
    case TaskState::ProbeFailed:
        return QStringLiteral("Could not read the source");
    case TaskState::Downloading:
        return QStringLiteral("Downloading");
    case TaskState::Paused:
        return QStringLiteral("Paused");
    case TaskState::PostProcessing:
        return QStringLiteral("Finishing the file");
    case TaskState::Done:
        return QStringLiteral("Done");
    case TaskState::Failed:
        return QStringLiteral("Failed");
    case TaskState::Stopped:
        return QStringLiteral("Stopped");
    }
    return {};
}

} // namespace zelvo
