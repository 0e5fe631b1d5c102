#pragma once

#include "menu/desktop.h"

namespace zelvo {

// The real boxes, pickers and browser of the desktop.
class QtDesktop : public Desktop {
public:
    void error_box(QWidget *parent, const QString &title, const QString &text) override;
    void info_box(QWidget *parent, const QString &title, const QString &text) override;
    void copyable_info_box(QWidget *parent, const QString &title, const QString &text) override;
    QString pick_file(QWidget *parent, const QString &title,
                      const QList<QPair<QString, QString>> &filters) override;
    QString pick_folder(QWidget *parent, const QString &title) override;
    bool open_url(const QUrl &url) override;
};

// The filter list in QFileDialog's form: "desc (pattern);;desc (pattern)". Outside Windows the
// pattern "*.*" becomes "*", which is what "All files" means there: cookies files often have no
// extension.
QString file_dialog_filter(const QList<QPair<QString, QString>> &filters, bool windows);

} // namespace zelvo
