/*
 * Builds the single "Menu" cascade on the window's bar: links to pages under the site address,
 * Update App, Update yt-dlp, two disabled version labels and Exit. The version check runs
 * synchronously while the menu is built, and its answer decides whether Update App starts the
 * updater or only shows an offline box. Each box and browser call goes through the Desktop passed
 * in, which the click handlers hold by reference, so it must outlive the window.
 */
#include "menu/main_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

namespace zelvo {

namespace {

// The object name gives each entry a fixed handle that does not depend on its label text.
QAction *add_entry(QMenu *menu, const char *object_name, const QString &label)
{
    QAction *action = menu->addAction(label);
    action->setObjectName(QLatin1String(object_name));
    return action;
}

// A version is shown as it is; a "&" in it must not turn into a keyboard mnemonic.
QString shown(const QString &text)
{
    // For example "1.2&beta" becomes "1.2&&beta", which the menu shows as "1.2&beta" with no
    // underlined letter.
    QString escaped = text;
    return escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

} // namespace

QString link_not_opened_text(const QUrl &url)
{
    return QStringLiteral("Could not open your web browser.\n"
                          "To visit the page, copy this address into a browser:\n") +
           url.toString();
}

QMenuBar *create_main_menu(QMainWindow *root, const MenuSettings &settings, Desktop &desktop)
{
    auto *bar = new QMenuBar(root);
    root->setMenuBar(bar);
    auto *menu = new QMenu(QStringLiteral("Menu"), bar);
    menu->setObjectName(QStringLiteral("main_menu"));
    menu->setTearOffEnabled(false);

    // Holds menu, settings and desktop by reference only while building; the click handler keeps
    // its own copy of url and root.
    const auto add_link = [&](const char *object_name, const QString &label, const QString &path) {
        QAction *action = add_entry(menu, object_name, label);
        const QUrl url(settings.site_base_url + path);
        // Without a browser the address is shown instead, so that the user can take it to one.
        QObject::connect(action, &QAction::triggered, menu, [&desktop, root, url] {
            if (!desktop.open_url(url))
                desktop.copyable_info_box(root, LINK_NOT_OPENED_TITLE, link_not_opened_text(url));
        });
    };
    add_link("menu_help", QStringLiteral("Help"), QStringLiteral("/help/"));
    menu->addSeparator();
    add_link("menu_about", QStringLiteral("About"), QStringLiteral("/about/"));
    menu->addSeparator();
    add_link("menu_donate", QStringLiteral("Donate \u2764\uFE0F"), QStringLiteral("/donate/"));
    menu->addSeparator();

    const QString current_version = load_version(settings.app_dir);
    // Blocks until the server answers or a timeout in settings acts, so building the menu may wait
    // up to overall_timeout.
    const VersionCheck latest = get_latest_version(settings);

    if (latest.offline) {
        QAction *update = add_entry(menu, "menu_update", QStringLiteral("Update App (offline)"));
        QObject::connect(update, &QAction::triggered, menu, [&desktop, root] {
            desktop.info_box(root, QStringLiteral("Offline"),
                             QStringLiteral("Server is currently unavailable.\n"
                                            "Update is disabled in offline mode."));
        });
    } else {
        QAction *update = add_entry(menu, "menu_update", QStringLiteral("Update App"));
        // settings is copied, since the reference given to create_main_menu need not live as long
        // as the menu.
        QObject::connect(update, &QAction::triggered, menu,
                         [&desktop, root, settings] { run_updater(settings, desktop, root); });
    }
    // yt-dlp is an outside tool, fetched by the program itself; the program's own update stays
    // with the updater above.
    QAction *update_ytdlp = add_entry(menu, "menu_update_ytdlp", QStringLiteral("Update yt-dlp"));
    // An empty function leaves the entry in place, and a click then does nothing.
    QObject::connect(update_ytdlp, &QAction::triggered, menu, [call = settings.update_ytdlp] {
        if (call)
            call();
    });
    menu->addSeparator();
    // Disabled, so the two version entries act only as labels.
    add_entry(menu, "menu_current_version",
              QStringLiteral("Current Version ") + shown(current_version))
        ->setEnabled(false);
    add_entry(menu, "menu_available_version",
              QStringLiteral("Available Version ") + shown(latest.latest_version))
        ->setEnabled(false);
    menu->addSeparator();
    QAction *exit = add_entry(menu, "menu_exit", QStringLiteral("Exit"));
    // Quits the whole application's event loop, not only this window.
    QObject::connect(exit, &QAction::triggered, menu, [] { QCoreApplication::quit(); });

    bar->addMenu(menu);
    return bar;
}

} // namespace zelvo
