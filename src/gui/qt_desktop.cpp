/*
 * Implements the Desktop interface with Qt's message boxes, file dialogs, desktop services and
 * clipboard. Taskbar progress, the end-of-queue notice and the urgency hint all go to the
 * DesktopNotices member built from the settings given at construction. pick_file turns its filter
 * pairs into Qt's filter string through file_dialog_filter.
 */
#include "gui/qt_desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QStringList>
#include <QUrl>

namespace zelvo {

QtDesktop::QtDesktop(DesktopNotices::Settings notices)
    : notices_(std::move(notices))
{
}

void QtDesktop::error_box(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::critical(parent, title, text);
}

void QtDesktop::info_box(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text);
}

void QtDesktop::copyable_info_box(QWidget *parent, const QString &title, const QString &text)
{
    // Built by hand rather than through QMessageBox::information so that the text can be shown as
    // plain text and selected for copying.
    QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box.exec();
}

QString QtDesktop::pick_file(QWidget *parent, const QString &title,
                             const QList<QPair<QString, QString>> &filters)
{
#ifdef Q_OS_WIN
    const bool windows = true;
#else
    const bool windows = false;
#endif
    // Qt's dialog answers with forward slashes; this gives backslashes on Windows. A cancelled
    // dialog gives an empty string, which stays empty.
    return QDir::toNativeSeparators(QFileDialog::getOpenFileName(
        parent, title, QString(), file_dialog_filter(filters, windows)));
}

QString QtDesktop::pick_folder(QWidget *parent, const QString &title)
{
    return QDir::toNativeSeparators(QFileDialog::getExistingDirectory(parent, title));
}

bool QtDesktop::open_url(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool QtDesktop::open_file(const QString &path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

void QtDesktop::show_in_folder(const QString &path)
{
    // The lambda, which opens the folder holding the file, is handed to notices_, which decides
    // whether to call it.
    notices_.show_in_file_manager(path, [path] {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    });
}

void QtDesktop::copy_text(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}

void QtDesktop::show_queue_progress(std::optional<double> fraction)
{
    notices_.set_queue_progress(fraction);
}

void QtDesktop::notify_queue_finished(int downloaded, int failed)
{
    notices_.notify_queue_finished(downloaded, failed);
}

void QtDesktop::ask_attention(bool ask)
{
    notices_.set_urgent(ask);
}

QString file_dialog_filter(const QList<QPair<QString, QString>> &filters, bool windows)
{
    QStringList parts;
    for (const auto &[description, pattern] : filters) {
        // For example, ("All files", "*.*") outside Windows becomes "All files (*)".
        const QString p =
            !windows && pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
        parts << QStringLiteral("%1 (%2)").arg(description, p);
    }
    // For example, two pairs give "Cookies (*.txt);;All files (*)"; an empty list gives an empty
    // string.
    return parts.join(QLatin1String(";;"));
}

} // namespace zelvo
