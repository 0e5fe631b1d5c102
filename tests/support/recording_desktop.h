#pragma once

#include "menu/desktop.h"

#include <QStringList>
#include <QUrl>

namespace zelvo::test {

// Records every box and link instead of showing or opening it, so that a test or a benchmark
// never waits for a person; the pickers answer with `picked` ("" cancels).
class RecordingDesktop : public Desktop {
public:
    struct Box {
        QString kind; // "error", "info" or "copyable" (an information box with selectable text)
        QString title;
        QString text;
        friend bool operator==(const Box &, const Box &) = default;
    };

    void error_box(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({QStringLiteral("error"), title, text});
    }
    void info_box(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({QStringLiteral("info"), title, text});
    }
    void copyable_info_box(QWidget *, const QString &title, const QString &text) override
    {
        boxes.append({QStringLiteral("copyable"), title, text});
    }
    QString pick_file(QWidget *, const QString &title,
                      const QList<QPair<QString, QString>> &filters) override
    {
        picker_calls.append(title);
        file_filters = filters;
        return picked;
    }
    QString pick_folder(QWidget *, const QString &title) override
    {
        picker_calls.append(title);
        return picked;
    }
    bool open_url(const QUrl &url) override
    {
        urls.append(url);
        return browser_opens;
    }
    bool open_file(const QString &path) override
    {
        opened_files.append(path);
        return browser_opens;
    }
    void show_in_folder(const QString &path) override { shown_in_folder.append(path); }
    void copy_text(const QString &text) override { copied.append(text); }
    void show_queue_progress(std::optional<double> fraction) override
    {
        queue_progress.append(fraction);
    }
    void notify_queue_finished(int downloaded, int failed) override
    {
        notifications.append({downloaded, failed});
    }
    void ask_attention(bool ask) override { attention.append(ask); }

    // Each box as "title: text", for a message that names what appeared.
    QStringList box_texts() const
    {
        QStringList texts;
        for (const Box &box : boxes)
            texts.append(box.title + QStringLiteral(": ") + box.text);
        return texts;
    }

    QList<Box> boxes;
    QList<QUrl> urls;
    bool browser_opens = true; // what open_url and open_file answer
    QStringList opened_files;
    QStringList shown_in_folder;
    QStringList copied;
    QList<std::optional<double>> queue_progress;
    QList<QPair<int, int>> notifications; // (downloaded, failed)
    QList<bool> attention;
    QStringList picker_calls; // the pickers' titles, in order
    QList<QPair<QString, QString>> file_filters;
    QString picked;
};

} // namespace zelvo::test
