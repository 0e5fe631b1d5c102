#pragma once

#include "app/desktop.h"

#include <QUrl>

namespace zelvo::test {

// Records what would have been shown or opened instead of showing it.
class RecordingDesktop : public Desktop {
public:
    struct Box {
        QString kind; // "error", "info" or "copyable" (an information box with selectable text)
        QString title;
        QString text;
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
    QString pick_file(QWidget *, const QString &, const QList<QPair<QString, QString>> &) override
    {
        return {};
    }
    QString pick_folder(QWidget *, const QString &) override { return {}; }
    bool open_url(const QUrl &url) override
    {
        urls.append(url);
        return browser_opens;
    }

    QList<Box> boxes;
    QList<QUrl> urls;
    bool browser_opens = true; // what open_url answers
};

} // namespace zelvo::test
