#pragma once

#include <QComboBox>
#include <QLayoutItem>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTreeWidget>

namespace zelvo {

// A grid item with empty space around its widget inside the cell; alignment then places the
// widget within what is left.
class PaddedItem : public QWidgetItem {
public:
    PaddedItem(QWidget *widget, QMargins margins);
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    QSize maximumSize() const override;
    int heightForWidth(int w) const override;
    void setGeometry(const QRect &rect) override;
    QRect geometry() const override;
    QMargins margins() const { return margins_; }

private:
    QSize padded(QSize size) const;
    QMargins margins_;
};

// A percentage bar. QProgressBar holds whole numbers only, so the range is 0..10000 (hundredths
// of a percent) and the exact value is kept beside it; the text still reads "{p}%".
class PercentBar : public QProgressBar {
    Q_OBJECT
public:
    static constexpr int SCALE = 100;
    explicit PercentBar(QWidget *parent = nullptr);
    double percent() const { return percent_; }
    // Clamped to 0..100 (NaN gives 0); a value outside the range would be ignored by the bar.
    // Ends the busy state.
    void set_percent(double value);
    // Busy: moving, without a percentage, while work of unknown length goes on. Ending it shows
    // the last percentage again.
    void set_busy(bool busy);
    bool busy() const { return maximum() == 0; }

private:
    double percent_ = 0;
};

// A single-line entry whose natural width is a number of average characters of its font.
class CharsLineEdit : public QLineEdit {
    Q_OBJECT
public:
    CharsLineEdit(int chars, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int chars_;
};

// A drop-down list whose natural width is a number of average characters of its font.
class CharsComboBox : public QComboBox {
    Q_OBJECT
public:
    CharsComboBox(int chars, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    int chars_;
};

// The queue table: flat, with a natural height of a number of rows below its headings. On a
// small screen it shrinks to MIN_ROWS and scrolls.
class QueueTable : public QTreeWidget {
    Q_OBJECT
public:
    static constexpr int MIN_ROWS = 2;
    QueueTable(int rows, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // The height of one text row, the same whether the table has rows or not.
    int row_height() const;

private:
    int height_for(int rows) const;
    int rows_;
};

// A word-wrapped log whose natural height is a number of text lines. On a small screen it
// shrinks to MIN_LINES and scrolls. Tab moves on to the next control rather than being typed.
class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int MIN_LINES = 2;
    LogView(int lines, QWidget *parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Appends in one edit and scrolls to the end; empty text does nothing.
    void append_text(const QString &text);

private:
    int height_for(int lines) const;
    int lines_;
};

} // namespace zelvo
