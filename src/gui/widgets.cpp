/*
 * Widgets whose natural size comes from a count of characters, rows or lines measured with their
 * font and style, a layout item that pads its widget, and a percentage bar with fractional
 * precision. PaddedItem adds its margins to every size it reports and removes them again when the
 * layout hands it a cell. The Chars widgets, QueueTable and LogView pass their measurements
 * through the style, so the style's frames and arrows are counted. The table and the log ask for
 * their configured count as the natural height, and for at most two rows or lines as the minimum.
 */
#include "gui/widgets.h"

#include <QHeaderView>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionFrame>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

namespace zelvo {

PaddedItem::PaddedItem(QWidget *widget, QMargins margins)
    : QWidgetItem(widget)
    , margins_(margins)
{
}

QSize PaddedItem::padded(QSize size) const
{
    // An empty item, such as one with a hidden widget, reports its sizes unpadded, so that its
    // margins reserve no space.
    if (isEmpty())
        return size;
    const QSize grown = size.grownBy(margins_);
    // A maximum already at the layout cap would otherwise grow past it.
    return grown.boundedTo(QSize(QLAYOUTSIZE_MAX, QLAYOUTSIZE_MAX));
}

QSize PaddedItem::sizeHint() const
{
    return padded(QWidgetItem::sizeHint());
}

QSize PaddedItem::minimumSize() const
{
    return padded(QWidgetItem::minimumSize());
}

QSize PaddedItem::maximumSize() const
{
    return padded(QWidgetItem::maximumSize());
}

int PaddedItem::heightForWidth(int w) const
{
    // A negative result means the widget has no height-for-width and is passed on as it is. With
    // margins of 4 on every side and w = 100, the widget is asked about 92, and 8 is added to its
    // answer.
    const int inner = QWidgetItem::heightForWidth(w - margins_.left() - margins_.right());
    return inner < 0 ? inner : inner + margins_.top() + margins_.bottom();
}

void PaddedItem::setGeometry(const QRect &rect)
{
    // The widget gets the cell minus the margins, and geometry() adds them back, so the layout
    // sees the whole cell.
    QWidgetItem::setGeometry(rect.marginsRemoved(margins_));
}

QRect PaddedItem::geometry() const
{
    return QWidgetItem::geometry().marginsAdded(margins_);
}

PercentBar::PercentBar(QWidget *parent)
    : QProgressBar(parent)
{
    setOrientation(Qt::Horizontal);
    setRange(0, 100 * SCALE);
    setValue(0);
}

void PercentBar::set_percent(double value)
{
    // The exact value is kept for set_busy(false). For example, 42.37 becomes 4237 on the bar.
    percent_ = std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 100.0);
    // A range of 0..0 is the busy state, and setting the full range again ends it.
    if (busy())
        setRange(0, 100 * SCALE);
    setValue(static_cast<int>(std::lround(percent_ * SCALE)));
}

void PercentBar::set_busy(bool busy)
{
    if (busy == this->busy())
        return;
    if (busy) {
        setRange(0, 0);
    } else {
        setRange(0, 100 * SCALE);
        // The value is set again here, so that the bar shows the kept percentage once the busy
        // range is gone.
        setValue(static_cast<int>(std::lround(percent_ * SCALE)));
    }
}

CharsLineEdit::CharsLineEdit(int chars, QWidget *parent)
    : QLineEdit(parent)
    , chars_(chars)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CharsLineEdit::sizeHint() const
{
    // Polishing first ensures the font and style being measured are the final ones.
    ensurePolished();
    QStyleOptionFrame opt;
    initStyleOption(&opt);
    const QMargins tm = textMargins();
    const QMargins cm = contentsMargins();
    // 2 * 2: the line edit's own inner margin on each side of the text.
    const int text_width = chars_ * fontMetrics().averageCharWidth() + 2 * 2 + tm.left() +
                           tm.right() + cm.left() + cm.right();
    const int width = style()
                          ->sizeFromContents(QStyle::CT_LineEdit, &opt,
                                             QSize(text_width, fontMetrics().height()), this)
                          .width();
    // Only the width follows the character count; the height stays the line edit's own.
    return {width, QLineEdit::sizeHint().height()};
}

CharsComboBox::CharsComboBox(int chars, QWidget *parent)
    : QComboBox(parent)
    , chars_(chars)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize CharsComboBox::sizeHint() const
{
    ensurePolished();
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    const int width =
        style()
            ->sizeFromContents(
                QStyle::CT_ComboBox, &opt,
                QSize(chars_ * fontMetrics().averageCharWidth(), fontMetrics().height()), this)
            .width();
    return {width, QComboBox::sizeHint().height()};
}

QueueTable::QueueTable(int rows, QWidget *parent)
    : QTreeWidget(parent)
    , rows_(rows)
{
}

int QueueTable::row_height() const
{
    // Measured the way the item delegate measures rows.
    QStyleOptionViewItem opt;
    initViewItemOption(&opt);
    opt.text = QStringLiteral("X");
    opt.features = QStyleOptionViewItem::HasDisplay;
    // The row is measured with a single display text and no icon or check box.
    return style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), this).height();
}

int QueueTable::height_for(int rows) const
{
    const int header_height = isHeaderHidden() ? 0 : header()->sizeHint().height();
    // For example, a header of 24, rows of 20, a frame of 1 and 5 rows give 24 + 100 + 2 = 126.
    return header_height + rows * row_height() + 2 * frameWidth();
}

QSize QueueTable::sizeHint() const
{
    // The width is the sum of the current column widths plus the frame on both sides.
    int width = 2 * frameWidth();
    for (int c = 0; c < columnCount(); ++c)
        width += columnWidth(c);
    return {width, height_for(rows_)};
}

QSize QueueTable::minimumSizeHint() const
{
    // A table narrower than its columns shows a horizontal scroll bar below its rows.
    const int scroll_bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    return {QTreeWidget::minimumSizeHint().width(),
            height_for(std::min(rows_, MIN_ROWS)) + scroll_bar};
}

LogView::LogView(int lines, QWidget *parent)
    : QPlainTextEdit(parent)
    , lines_(lines)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WordWrap);
    setTabChangesFocus(true);
    // The logs can take hundreds of thousands of lines; an undo history of them is of no use.
    setUndoRedoEnabled(false);
}

int LogView::height_for(int lines) const
{
    const QMargins cm = contentsMargins();
    // The document margin is fractional and applies to both top and bottom, so it is rounded up
    // before it is doubled.
    return lines * fontMetrics().lineSpacing() +
           2 * static_cast<int>(std::ceil(document()->documentMargin())) + cm.top() + cm.bottom();
}

QSize LogView::sizeHint() const
{
    return {QPlainTextEdit::sizeHint().width(), height_for(lines_)};
}

QSize LogView::minimumSizeHint() const
{
    return {QPlainTextEdit::minimumSizeHint().width(), height_for(std::min(lines_, MIN_LINES))};
}

void LogView::append_text(const QString &text)
{
    if (text.isEmpty())
        return;
    // This is a separate cursor, so the view's own cursor and selection stay where they are.
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

} // namespace zelvo
