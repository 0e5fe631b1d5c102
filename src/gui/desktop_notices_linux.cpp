// Linux and the other desktops with a session bus: the dock's progress as the launcher-entry
// signal and the end of the queue as a freedesktop notification, both sent from a thread of
// their own. Connecting to the bus is the one step that can block (a bus that accepts and never
// answers holds it for Qt's whole call time-out), and the GUI thread only posts to that thread.

#include "gui/desktop_notices_platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace zelvo {

namespace {

const QString NOTIFICATIONS = QStringLiteral("org.freedesktop.Notifications");
const QString NOTIFICATIONS_PATH = QStringLiteral("/org/freedesktop/Notifications");
const QString LAUNCHER_ENTRY = QStringLiteral("com.canonical.Unity.LauncherEntry");
const QString FILE_MANAGER = QStringLiteral("org.freedesktop.FileManager1");
const QString FILE_MANAGER_PATH = QStringLiteral("/org/freedesktop/FileManager1");

// The object the launcher-entry signal comes from, named after the application id
// ("app.zelvo.VideoDownloader" -> "/app/zelvo/VideoDownloader"); docks read only the signal's
// arguments.
QString object_path_of(const QString &app_id)
{
    QString path;
    for (const QString &part : app_id.split(u'.', Qt::SkipEmptyParts)) {
        QString element;
        for (const QChar c : part)
            element += (c.isLetterOrNumber() && c.unicode() < 128) || c == u'_' ? c : QChar(u'_');
        path += u'/' + element;
    }
    return path.isEmpty() ? QStringLiteral("/") : path;
}

// The user's session bus: the one the environment names, else the one at the standard place of
// a systemd user session. No bus is started where there is none.
QString session_bus_address()
{
    const QString named = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!named.isEmpty())
        return named;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty())
        return {};
    const QString socket = QDir(runtime).filePath(QStringLiteral("bus"));
    return QFileInfo::exists(socket) ? QStringLiteral("unix:path=") + socket : QString();
}

// Runs, in order and on the thread it lives on, the work another thread hands it: the bus thread's
// work from the GUI thread, and the fall-backs back on the GUI thread. The work passes under a
// std::mutex, so that ThreadSanitizer sees the hand-over that Qt's own event queue makes out of
// its sight.
class ThreadInbox : public QObject {
    Q_OBJECT
public:
    void add(std::function<void()> work)
    {
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            wake = pending_.empty();
            pending_.push_back(std::move(work));
        }
        if (wake)
            QMetaObject::invokeMethod(this, "run_pending", Qt::QueuedConnection);
    }

    // The last work, on the bus thread, says that it is done; the GUI thread waits for that
    // before it takes the thread's state apart.
    void mark_done()
    {
        std::lock_guard lock(mutex_);
        done_ = true;
        done_changed_.notify_all();
    }
    void wait_until_done()
    {
        std::unique_lock lock(mutex_);
        done_changed_.wait(lock, [this] { return done_; });
    }

private:
    Q_INVOKABLE void run_pending()
    {
        std::deque<std::function<void()>> work;
        {
            std::lock_guard lock(mutex_);
            work.swap(pending_);
        }
        for (const auto &step : work)
            step();
    }

    std::mutex mutex_;
    std::condition_variable done_changed_;
    std::deque<std::function<void()>> pending_;
    bool done_ = false;
};

class SessionBusNotices final : public DesktopNotices::Platform {
public:
    explicit SessionBusNotices(const DesktopNotices::Settings &settings)
        : app_id_(settings.app_id)
        , app_name_(settings.app_name)
        , launcher_uri_(QStringLiteral("application://%1.desktop").arg(settings.app_id))
        , launcher_path_(object_path_of(settings.app_id))
        , connection_name_(QStringLiteral("zelvo-desktop-notices-%1").arg(next_connection++))
        , on_thread_(new ThreadInbox)
    {
        thread_.setObjectName(QStringLiteral("desktop notices"));
        on_thread_->moveToThread(&thread_);
    }

    ~SessionBusNotices() override
    {
        if (thread_.isRunning()) {
            // After everything posted before, so that a last notification still goes out.
            post([this] {
                if (bus_) {
                    bus_.reset();
                    QDBusConnection::disconnectFromBus(connection_name_);
                }
                thread_.quit();
                on_thread_->mark_done();
            });
            on_thread_->wait_until_done();
            thread_.wait();
        }
        delete on_thread_;
    }

    void show_launcher(const DesktopNotices::LauncherState &state) override
    {
        post([this, state] {
            QDBusConnection &connection = bus();
            if (!connection.isConnected())
                return;
            QDBusMessage update = QDBusMessage::createSignal(launcher_path_, LAUNCHER_ENTRY,
                                                             QStringLiteral("Update"));
            update << launcher_uri_
                   << QVariantMap{{QStringLiteral("progress"), state.progress},
                                  {QStringLiteral("progress-visible"), state.progress_visible},
                                  {QStringLiteral("urgent"), state.urgent}};
            connection.send(update);
        });
    }

    void notify(const NoticeText &text) override
    {
        post([this, text] {
            QDBusConnection &connection = bus();
            if (!connection.isConnected())
                return;
            QDBusMessage call = QDBusMessage::createMethodCall(
                NOTIFICATIONS, NOTIFICATIONS_PATH, NOTIFICATIONS, QStringLiteral("Notify"));
            const QVariantMap hints{
                {QStringLiteral("desktop-entry"), app_id_},
                {QStringLiteral("category"), text.failure ? QStringLiteral("transfer.error")
                                                          : QStringLiteral("transfer.complete")}};
            // The texts are the program's own, with no character a service could read as
            // markup. -1: the service's usual time on screen.
            call << app_name_ << last_notification_ << app_id_ << text.summary << text.body
                 << QStringList() << hints << qint32(-1);
            // The answer names the notification, which the next one replaces; without a service
            // it is an error, and nothing follows.
            auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), on_thread_);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, on_thread_,
                             [this](QDBusPendingCallWatcher *answered) {
                                 const QDBusPendingReply<uint> reply = *answered;
                                 if (reply.isValid())
                                     last_notification_ = reply.value();
                                 answered->deleteLater();
                             });
        });
    }

    void show_in_file_manager(const QString &path, std::function<void()> otherwise) override
    {
        // Back on the GUI thread, unless this part is gone by then.
        auto fall_back = [inbox = &gui_inbox_, otherwise = std::move(otherwise)] {
            inbox->add(otherwise);
        };
        post([this, path, fall_back] {
            QDBusConnection &connection = bus();
            if (!connection.isConnected()) {
                fall_back();
                return;
            }
            QDBusMessage call = QDBusMessage::createMethodCall(
                FILE_MANAGER, FILE_MANAGER_PATH, FILE_MANAGER, QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded)}
                 << QString();
            // No file manager on the bus, or one that says no: the folder is opened instead.
            auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call), on_thread_);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, on_thread_,
                             [fall_back](QDBusPendingCallWatcher *answered) {
                                 if (answered->isError())
                                     fall_back();
                                 answered->deleteLater();
                             });
        });
    }

private:
    // Runs `work` on the bus thread after everything posted before it.
    void post(std::function<void()> work)
    {
        if (!thread_.isRunning())
            thread_.start();
        on_thread_->add(std::move(work));
    }

    // On the bus thread: the connection, made at the first use and kept, connected or not.
    QDBusConnection &bus()
    {
        if (!bus_) {
            const QString address = session_bus_address();
            bus_ = address.isEmpty() ? QDBusConnection(connection_name_)
                                     : QDBusConnection::connectToBus(address, connection_name_);
        }
        return *bus_;
    }

    static inline std::atomic_int next_connection{0};

    const QString app_id_;
    const QString app_name_;
    const QString launcher_uri_;
    const QString launcher_path_;
    const QString connection_name_;
    QThread thread_;
    ThreadInbox *on_thread_;
    // Lives on the GUI thread: what the bus thread hands back runs there. The destructor stops
    // the bus thread before this goes; what it still holds then is dropped.
    ThreadInbox gui_inbox_;
    // Used on the bus thread only.
    std::optional<QDBusConnection> bus_;
    uint last_notification_ = 0;
};

} // namespace

std::unique_ptr<DesktopNotices::Platform>
make_desktop_notices_platform(const DesktopNotices::Settings &settings)
{
    return std::make_unique<SessionBusNotices>(settings);
}

} // namespace zelvo

#include "desktop_notices_linux.moc"
