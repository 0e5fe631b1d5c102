#pragma once

#include <QString>

namespace zelvo {

// Folder of the running executable.
QString get_app_dir();

// Joins with the platform separator, adding none when the folder already ends in one.
QString join_path(const QString &folder, const QString &name, bool windows);

// "Videos" in the home folder when it is an existing folder, else the home folder.
QString get_default_videos_folder(const QString &home);
QString get_default_videos_folder();

// A folder or file path as the user typed it, made absolute: a leading "~" alone or before a
// separator is the home folder, a relative path is taken against `current_dir`. The result is
// cleaned (no "." or "..", no trailing separator) and uses the platform's separators. An empty
// text stays empty.
QString absolute_user_path(const QString &typed, const QString &current_dir, const QString &home);

} // namespace zelvo
