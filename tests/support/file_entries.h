#pragma once

// Files, folders and links made inside a test's temporary folder, and guards that put the
// environment and the current folder back however a test ends.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace zelvo_test {

// Creates `file` as one of these kinds: exe, plain, dir, link-exe, link-plain, link-dir,
// dangling (a link to nothing).
inline bool make_entry(const QString &file, const QString &kind)
{
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    if (kind == QLatin1String("dir"))
        return QDir().mkpath(file);
    if (kind == QLatin1String("exe") || kind == QLatin1String("plain")) {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write("#!/bin/sh\nexit 0\n") < 0)
            return false;
        f.close();
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (kind == QLatin1String("exe"))
            permissions |= QFile::ExeOwner;
        return QFile::setPermissions(file, permissions);
    }
    if (kind.startsWith(QLatin1String("link-"))) {
        const QString target = file + QStringLiteral(".target");
        return make_entry(target, kind.mid(5)) && QFile::link(target, file);
    }
    if (kind == QLatin1String("dangling"))
        return QFile::link(file + QStringLiteral(".nowhere"), file);
    return false;
}

// Creates each "relative/path=kind" entry inside `folder`.
inline bool make_entries(const QDir &folder, const QStringList &entries)
{
    for (const QString &entry : entries) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (!make_entry(folder.filePath(entry.left(eq)), entry.mid(eq + 1)))
            return false;
    }
    return true;
}

// Puts an environment variable back however the test ends.
class EnvGuard {
public:
    explicit EnvGuard(const char *name)
        : name_(name)
        , saved_(qgetenv(name))
        , had_(qEnvironmentVariableIsSet(name))
    {
    }
    ~EnvGuard()
    {
        if (had_)
            qputenv(name_, saved_);
        else
            qunsetenv(name_);
    }
    EnvGuard(const EnvGuard &) = delete;
    EnvGuard &operator=(const EnvGuard &) = delete;

private:
    const char *name_;
    QByteArray saved_;
    bool had_;
};

class CurrentDirGuard {
public:
    CurrentDirGuard()
        : saved_(QDir::currentPath())
    {
    }
    ~CurrentDirGuard() { QDir::setCurrent(saved_); }
    CurrentDirGuard(const CurrentDirGuard &) = delete;
    CurrentDirGuard &operator=(const CurrentDirGuard &) = delete;

private:
    QString saved_;
};

} // namespace zelvo_test
