#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QWidget;
class QUrl;

namespace zelvo {

// Everything that opens a modal box, a picker or the browser, so that tests can replace it.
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
};

} // namespace zelvo
