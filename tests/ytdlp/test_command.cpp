/*
 * Table-driven Qt tests pin the exact argument lists that build_ytdlp_command and probe_command
 * return. Each _data slot fills its table through small lambdas that join the shared head() prefix
 * to a per-case tail. The matching slot then fetches one row and compares the whole QStringList,
 * so any added, dropped or reordered element fails that row. The rows cover format and resolution
 * labels, cookies, impersonation, Windows and POSIX folder joining, percent escaping in the output
 * template, paths with spaces and URLs that begin with dashes.
 */
#include "ytdlp/command.h"

#include <QTest>

using namespace zelvo;

namespace {

// Fixed tool paths, so every expected list can spell out the program and the --ffmpeg-location
// value literally.
const QString YTDLP = QStringLiteral("/opt/zelvo/yt-dlp");
const QString FFMPEG = QStringLiteral("/opt/zelvo/ffmpeg");
// The URL holds ? and &, and it must still come through as one unchanged list element.
const QString URL = QStringLiteral("https://video.example/watch?v=abc&t=1");

// Fills a DownloadTask from its five inputs. Cookies default to empty, which every row without a
// --cookies pair relies on, and url defaults to URL.
DownloadTask task(const QString &dest, const QString &format, const QString &res,
                  const QString &cookies = {}, const QString &url = URL)
{
    DownloadTask t;
    t.url = url;
    t.cookies = cookies;
    t.dest = dest;
    t.format = format;
    t.res = res;
    return t;
}

// The list every download starts with when the tools sit in /opt/zelvo and impersonation is on.
QStringList head(const QString &output_template)
{
    // The order here is part of the contract: program, ffmpeg location, the impersonation pair,
    // then -o and the template. Rows whose prefix differs (other tool paths, no impersonation)
    // build their whole list by hand instead of using this.
    return {YTDLP,
            QStringLiteral("--ffmpeg-location"),
            FFMPEG,
            QStringLiteral("--impersonate"),
            QStringLiteral("Chrome-120"),
            QStringLiteral("-o"),
            output_template};
}

// The selector expected whenever the resolution label is not one of the recognised heights,
// including empty, unlisted and wrongly cased labels.
const QString BEST = QStringLiteral("bestvideo+bestaudio/best");

// Spelled out rather than taken from the header, so that a change to it shows here.
const QString PROBE_PRINT =
    QStringLiteral("%(filesize_approx)s|%(filesize)s|%(width)s|%(height)s|%(resolution)s|%(ext)s");

} // namespace

// QtTest runs each _data slot first to fill a table, then runs the slot of the same name without
// the suffix once per row.
class TestCommand : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void build_ytdlp_command_data();
    void build_ytdlp_command();
    void probe_command_data();
    void probe_command();
};

void TestCommand::build_ytdlp_command_data()
{
    QTest::addColumn<DownloadTask>("task");
    QTest::addColumn<QString>("ytdlp");
    QTest::addColumn<QString>("ffmpeg");
    QTest::addColumn<bool>("impersonate");
    QTest::addColumn<bool>("windows");
    QTest::addColumn<QStringList>("expected");

    // Pushes the six columns in the order addColumn declared them. impersonate defaults to true
    // and windows to false, so most rows only need a name, a task and the expected list.
    const auto row = [](const char *name, const DownloadTask &t, const QStringList &expected,
                        bool impersonate = true, bool windows = false, const QString &ytdlp = YTDLP,
                        const QString &ffmpeg = FFMPEG) {
        QTest::newRow(name) << t << ytdlp << ffmpeg << impersonate << windows << expected;
    };

    // The folder joined with a single slash to yt-dlp's title.ext template. Several rows share it
    // because different folder spellings must join to this same result.
    const QString videos_template = QStringLiteral("/home/u/Videos/%(title)s.%(ext)s");

    // The shortest list. The original container adds no --recode-video pair and empty cookies add
    // no --cookies pair, which leaves head's seven elements plus -f, the selector and --, ten in
    // all, then the URL.
    row("best, original, no cookies: ten elements and the URL after --",
        task(QStringLiteral("/home/u/Videos"), QStringLiteral("No recode (original)"),
             QStringLiteral("Best available")),
        head(videos_template) + QStringList{QStringLiteral("-f"), BEST, QStringLiteral("--"), URL});

    // The 1080p label becomes the cap height<=?1080 in both halves of the selector, and the recode
    // label becomes the lowercase container after --recode-video. --cookies comes before -f,
    // giving fourteen elements before the URL.
    row("1080p, mp4, cookies: fourteen elements and the URL after --",
        task(QStringLiteral("/home/u/Videos"), QStringLiteral("MP4 (recode)"),
             QStringLiteral("1080p"), QStringLiteral("/home/u/cookies.txt")),
        head(videos_template) +
            QStringList{QStringLiteral("--cookies"), QStringLiteral("/home/u/cookies.txt"),
                        QStringLiteral("-f"),
                        QStringLiteral("bestvideo[height<=?1080]+bestaudio/best[height<=?1080]"),
                        QStringLiteral("--recode-video"), QStringLiteral("mp4"),
                        QStringLiteral("--"), URL});

    // Same pattern as the 1080p row, with 480 as the cap and mkv as the container.
    row("480p, mkv",
        task(QStringLiteral("/home/u/Videos"), QStringLiteral("MKV (recode)"),
             QStringLiteral("480p")),
        head(videos_template) +
            QStringList{QStringLiteral("-f"),
                        QStringLiteral("bestvideo[height<=?480]+bestaudio/best[height<=?480]"),
                        QStringLiteral("--recode-video"), QStringLiteral("mkv"),
                        QStringLiteral("--"), URL});

    // A height cap without a recode: -f and its capped selector go straight to --, with no
    // --recode-video pair between them.
    row("720p, original",
        task(QStringLiteral("/home/u/Videos"), QStringLiteral("No recode (original)"),
             QStringLiteral("720p")),
        head(videos_template) +
            QStringList{QStringLiteral("-f"),
                        QStringLiteral("bestvideo[height<=?720]+bestaudio/best[height<=?720]"),
                        QStringLiteral("--"), URL});

    // All four paths contain spaces, and each must stay a single element. Non-default tool paths
    // are passed in, so this row spells out the whole list rather than using head().
    row("spaces in every path stay one element each",
        task(QStringLiteral("/home/u/My Videos"), QStringLiteral("No recode (original)"),
             QStringLiteral("Best available"), QStringLiteral("/home/u/my cookies.txt"),
             QStringLiteral("https://video.example/a b")),
        QStringList{QStringLiteral("/opt/my tools/yt-dlp"), QStringLiteral("--ffmpeg-location"),
                    QStringLiteral("/opt/my tools/ffmpeg"), QStringLiteral("--impersonate"),
                    QStringLiteral("Chrome-120"), QStringLiteral("-o"),
                    QStringLiteral("/home/u/My Videos/%(title)s.%(ext)s"),
                    QStringLiteral("--cookies"), QStringLiteral("/home/u/my cookies.txt"),
                    QStringLiteral("-f"), BEST, QStringLiteral("--"),
                    QStringLiteral("https://video.example/a b")},
        true, false, QStringLiteral("/opt/my tools/yt-dlp"),
        QStringLiteral("/opt/my tools/ffmpeg"));

    // Only the destination folder and the windows flag vary. Everything except the -o value
    // matches the default best/original list, so a failure here points at the folder join or the
    // percent escaping.
    const auto template_row = [&](const char *name, const QString &dest, bool windows,
                                  const QString &expected_template) {
        row(name,
            task(dest, QStringLiteral("No recode (original)"), QStringLiteral("Best available")),
            head(expected_template) +
                QStringList{QStringLiteral("-f"), BEST, QStringLiteral("--"), URL},
            true, windows);
    };
    // A folder that already ends in a separator is not given another one: /home/u/Videos/ joins to
    // the same template as /home/u/Videos.
    template_row("trailing slash gets no second separator", QStringLiteral("/home/u/Videos/"),
                 false, videos_template);
    // The root folder / already ends in a separator, so the template follows it directly with no
    // doubled slash.
    template_row("root folder", QStringLiteral("/"), false, QStringLiteral("/%(title)s.%(ext)s"));
    template_row("relative folder stays relative", QStringLiteral("downloads"), false,
                 QStringLiteral("downloads/%(title)s.%(ext)s"));
    // Outside Windows a backslash is an ordinary character, so a slash is still added after the
    // trailing backslash.
    template_row("backslash is no separator outside Windows", QStringLiteral("/home/u/a\\"), false,
                 QStringLiteral("/home/u/a\\/%(title)s.%(ext)s"));
    // With windows set the joiner is a backslash. The next two rows show that a trailing backslash
    // or a trailing slash both count as an existing separator.
    template_row("windows joins with a backslash", QStringLiteral("C:\\Users\\u\\Videos"), true,
                 QStringLiteral("C:\\Users\\u\\Videos\\%(title)s.%(ext)s"));
    template_row("windows trailing backslash", QStringLiteral("C:\\Users\\u\\Videos\\"), true,
                 QStringLiteral("C:\\Users\\u\\Videos\\%(title)s.%(ext)s"));
    template_row("windows trailing slash", QStringLiteral("C:/Users/u/Videos/"), true,
                 QStringLiteral("C:/Users/u/Videos/%(title)s.%(ext)s"));
    // yt-dlp reads % in -o as the start of a template field, so every % in the folder is doubled:
    // p%q becomes p%%q, and %(id)s becomes %%(id)s, which is printed as is rather than filled in.
    template_row("percent in the folder is doubled", QStringLiteral("/tmp/p%q"), false,
                 QStringLiteral("/tmp/p%%q/%(title)s.%(ext)s"));
    template_row("a field in the folder is taken literally", QStringLiteral("/tmp/t%(id)s"), false,
                 QStringLiteral("/tmp/t%%(id)s/%(title)s.%(ext)s"));
    // Doubling is a plain replacement that does not look for existing pairs: a%%b% holds three
    // percent signs, and each one doubles, giving a%%%%b%%.
    template_row("doubled percent is doubled again", QStringLiteral("/tmp/a%%b%"), false,
                 QStringLiteral("/tmp/a%%%%b%%/%(title)s.%(ext)s"));
    template_row("windows percent and trailing backslash", QStringLiteral("D:\\100%\\"), true,
                 QStringLiteral("D:\\100%%\\%(title)s.%(ext)s"));

    // Rows whose labels match nothing known must fall back to BEST, with no recode pair.
    const auto label_row = [&](const char *name, const QString &format, const QString &res) {
        row(name, task(QStringLiteral("/home/u/Videos"), format, res),
            head(videos_template) +
                QStringList{QStringLiteral("-f"), BEST, QStringLiteral("--"), URL});
    };
    // Label matching is exact. An empty label, the unlisted 360p, 1080P, lowercase mp4 (recode)
    // and a label with a trailing space all miss.
    label_row("empty labels", QString(), QString());
    label_row("other height", QStringLiteral("No recode (original)"), QStringLiteral("360p"));
    label_row("resolution label in other case", QStringLiteral("No recode (original)"),
              QStringLiteral("1080P"));
    label_row("container label in other case", QStringLiteral("mp4 (recode)"),
              QStringLiteral("Best available"));
    label_row("container label with a trailing space", QStringLiteral("MKV (recode) "),
              QStringLiteral("Best available"));

    // Because the URL always follows --, a URL that starts with dashes stays a positional argument
    // and is never read as yt-dlp's --exec option.
    row("a URL that looks like an option comes after --",
        task(QStringLiteral("/home/u/Videos"), QStringLiteral("No recode (original)"),
             QStringLiteral("Best available"), QString(), QStringLiteral("--exec=touch x")),
        head(videos_template) + QStringList{QStringLiteral("-f"), BEST, QStringLiteral("--"),
                                            QStringLiteral("--exec=touch x")});

    // With impersonate false the --impersonate pair is dropped and nothing takes its place, so -o
    // follows the ffmpeg path directly; cookies, cap and recode are unaffected.
    row("without impersonation the pair is left out",
        task(QStringLiteral("/home/u/Videos"), QStringLiteral("MP4 (recode)"),
             QStringLiteral("720p"), QStringLiteral("/home/u/cookies.txt")),
        QStringList{YTDLP, QStringLiteral("--ffmpeg-location"), FFMPEG, QStringLiteral("-o"),
                    videos_template, QStringLiteral("--cookies"),
                    QStringLiteral("/home/u/cookies.txt"), QStringLiteral("-f"),
                    QStringLiteral("bestvideo[height<=?720]+bestaudio/best[height<=?720]"),
                    QStringLiteral("--recode-video"), QStringLiteral("mp4"), QStringLiteral("--"),
                    URL},
        false);
}

void TestCommand::build_ytdlp_command()
{
    QFETCH(DownloadTask, task);
    QFETCH(QString, ytdlp);
    QFETCH(QString, ffmpeg);
    QFETCH(bool, impersonate);
    QFETCH(bool, windows);
    QFETCH(QStringList, expected);

    // The row's two paths are wrapped in ToolPaths, and the whole list is compared, so element
    // count and order both matter.
    QCOMPARE(zelvo::build_ytdlp_command(task, ToolPaths{ytdlp, ffmpeg}, impersonate, windows),
             expected);
}

// For probe rows the print template must equal PROBE_PRINT character for character, and any
// --cookies pair sits right after the program.
void TestCommand::probe_command_data()
{
    QTest::addColumn<QString>("cookies");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("expected");

    const QString &ytdlp = YTDLP;
    const QString url = QStringLiteral("https://video.example/watch?v=abc");
    // No cookies means no --cookies pair at all, not a pair with an empty value.
    QTest::newRow("no cookies") << QString() << url
                                << QStringList{ytdlp,
                                               QStringLiteral("--skip-download"),
                                               QStringLiteral("--no-warnings"),
                                               QStringLiteral("--print"),
                                               PROBE_PRINT,
                                               QStringLiteral("--"),
                                               url};
    QTest::newRow("cookies right after the program")
        << QStringLiteral("/home/u/my cookies.txt") << url
        << QStringList{ytdlp,
                       QStringLiteral("--cookies"),
                       QStringLiteral("/home/u/my cookies.txt"),
                       QStringLiteral("--skip-download"),
                       QStringLiteral("--no-warnings"),
                       QStringLiteral("--print"),
                       PROBE_PRINT,
                       QStringLiteral("--"),
                       url};
    // Like the download command, the probe puts -- before the URL so that a dashed URL stays an
    // address.
    QTest::newRow("a URL that looks like an option comes after --")
        << QString() << QStringLiteral("--exec=touch x")
        << QStringList{ytdlp,
                       QStringLiteral("--skip-download"),
                       QStringLiteral("--no-warnings"),
                       QStringLiteral("--print"),
                       PROBE_PRINT,
                       QStringLiteral("--"),
                       QStringLiteral("--exec=touch x")};
}

void TestCommand::probe_command()
{
    QFETCH(QString, cookies);
    QFETCH(QString, url);
    QFETCH(QStringList, expected);
    // probe_command takes the yt-dlp path, the URL and the cookies path directly rather than a
    // task and ToolPaths.
    QCOMPARE(zelvo::probe_command(YTDLP, url, cookies), expected);
}

// Runs without a GUI application object. The .moc include below supplies the meta-object code for
// the Q_OBJECT class declared in this .cpp.
QTEST_GUILESS_MAIN(TestCommand)
#include "test_command.moc"
