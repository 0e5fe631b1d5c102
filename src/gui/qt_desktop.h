#pragma once

#include "gui/desktop_notices.h"
#include "menu/desktop.h"

namespace zelvo {

// The real boxes, pickers, browser, file manager and notices of the desktop.
class QtDesktop : public Desktop {
public:
    explicit QtDesktop(DesktopNotices::Settings notices = {});

    void error_box(QWidget *parent, const QString &title, const QString &text) override;
    void info_box(QWidget *parent, const QString &title, const QString &text) override;
    void copyable_info_box(QWidget *parent, const QString &title, const QString &text) override;
    QString pick_file(QWidget *parent, const QString &title,
                      const QList<QPair<QString, QString>> &filters) override;
    QString pick_folder(QWidget *parent, const QString &title) override;
    bool open_url(const QUrl &url) override;
    bool open_file(const QString &path) override;
    void show_in_folder(const QString &path) override;
    void copy_text(const QString &text) override;
    void show_queue_progress(std::optional<double> fraction) override;
    void notify_queue_finished(int downloaded, int failed) override;
    void ask_attention(bool ask) override;

private:
    DesktopNotices notices_;
};

// The filter list in QFileDialog's form: "desc (pattern);;desc (pattern)". Outside Windows the
// pattern "*.*" becomes "*", which is what "All files" means there: cookies files often have no
// extension.
QString file_dialog_filter(const QList<QPair<QString, QString>> &filters, bool windows);

} // namespace zelvo
