#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

class QWidget;
class QUrl;

namespace zelvo {

// Everything that opens a modal box, a picker, the browser or another program, or shows the
// program's state outside its window, so that tests can replace it.
class Desktop {
public:
    virtual ~Desktop() = default;
    virtual void error_box(QWidget *parent, const QString &title, const QString &text) = 0;
    virtual void info_box(QWidget *parent, const QString &title, const QString &text) = 0;
    // An information box whose text can be selected and copied, for an address to take elsewhere.
    virtual void copyable_info_box(QWidget *parent, const QString &title, const QString &text) = 0;
    // Empty text when the user cancels. Filters are (description, pattern) pairs.
    virtual QString pick_file(QWidget *parent, const QString &title,
                              const QList<QPair<QString, QString>> &filters) = 0;
    virtual QString pick_folder(QWidget *parent, const QString &title) = 0;
    // Hands the address to the default web browser; false when the desktop could not.
    virtual bool open_url(const QUrl &url) = 0;

    // Opens a file in the program the desktop opens it with; false when the desktop could not.
    virtual bool open_file(const QString &path) = 0;
    // Shows the file, selected, in the file manager, or else opens its folder. The desktop may
    // answer later; nothing waits for it.
    virtual void show_in_folder(const QString &path) = 0;
    virtual void copy_text(const QString &text) = 0;

    // The queue's progress, 0 to 1, on the task-bar button or the dock entry; none hides it.
    virtual void show_queue_progress(std::optional<double> fraction) = 0;
    // One notification that the queue has ended, for a user who is looking elsewhere.
    virtual void notify_queue_finished(int downloaded, int failed) = 0;
    // Whether the dock entry asks for the user's attention.
    virtual void ask_attention(bool ask) = 0;
};

} // namespace zelvo
