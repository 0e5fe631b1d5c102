// What a child of the program inherits, read from the kernel by a stand-in tool: only the three
// standard streams, every signal at its default action and none blocked, whatever the program
// holds, was started with or set itself, so that the tool can be asked to end and can tell how
// its own children ended. Also with the descriptors closed one by one, as on systems without
// close_range.
#include "process/posix_platform.h"
#include "process/process_tree.h"

#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <optional>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace zelvo;

namespace {

// The signals a launcher can leave ignored (SIGCHLD by some; SIGHUP by nohup; SIGINT and SIGQUIT
// for a background job of a script; SIGPIPE by a Python launcher; SIGTERM by anyone) and blocked.
constexpr int IGNORED[] = {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGTERM};
constexpr int BLOCKED[] = {SIGCHLD, SIGTERM, SIGINT, SIGHUP};

// Leaves this process with those signals ignored and this thread with them blocked, as a
// careless launcher would, until it goes.
class CarelessStart {
public:
    CarelessStart()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        for (std::size_t i = 0; i < std::size(IGNORED); ++i)
            ::sigaction(IGNORED[i], &ignore, &saved_[i]);
        sigset_t blocked;
        sigemptyset(&blocked);
        for (const int signal : BLOCKED)
            sigaddset(&blocked, signal);
        ::pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask_);
    }
    ~CarelessStart()
    {
        ::pthread_sigmask(SIG_SETMASK, &saved_mask_, nullptr);
        for (std::size_t i = 0; i < std::size(IGNORED); ++i)
            ::sigaction(IGNORED[i], &saved_[i], nullptr);
    }
    CarelessStart(const CarelessStart &) = delete;
    CarelessStart &operator=(const CarelessStart &) = delete;

private:
    struct sigaction saved_[std::size(IGNORED)]{};
    sigset_t saved_mask_{};
};

// Descriptors this process holds without close-on-exec: one open(), both ends of a pipe(), and,
// when asked, one far up, above a soft limit lowered after it was opened.
class HeldDescriptors {
public:
    explicit HeldDescriptors(bool far_up)
    {
        fds_.push_back(::open("/dev/null", O_RDONLY));
        int ends[2] = {-1, -1};
        if (::pipe(ends) == 0)
            fds_.insert(fds_.end(), {ends[0], ends[1]});
        if (!far_up)
            return;
        if (::getrlimit(RLIMIT_NOFILE, &saved_limit_) != 0 || saved_limit_.rlim_cur <= 1024)
            return;
        fds_.push_back(::fcntl(fds_.front(), F_DUPFD, int(saved_limit_.rlim_cur) - 1));
        rlimit lowered = saved_limit_;
        lowered.rlim_cur = 256;
        limit_lowered_ = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~HeldDescriptors()
    {
        if (limit_lowered_)
            ::setrlimit(RLIMIT_NOFILE, &saved_limit_);
        for (const int fd : fds_)
            if (fd >= 0)
                ::close(fd);
    }
    HeldDescriptors(const HeldDescriptors &) = delete;
    HeldDescriptors &operator=(const HeldDescriptors &) = delete;

    // All opened, and the far one above the lowered limit when asked for.
    bool held(bool far_up) const
    {
        return fds_.size() == (far_up ? 4u : 3u) &&
               std::all_of(fds_.begin(), fds_.end(), [](int fd) { return fd > 2; }) &&
               (!far_up || limit_lowered_);
    }
    QString names() const
    {
        QStringList names;
        for (const int fd : fds_)
            names.append(QString::number(fd));
        return names.join(QLatin1Char(' '));
    }

private:
    std::vector<int> fds_;
    rlimit saved_limit_{};
    bool limit_lowered_ = false;
};

// Each child is started closing its descriptors one by one while it lives.
class OneByOne {
public:
    explicit OneByOne(bool on) { posix::close_descriptor_range_disabled = on; }
    ~OneByOne() { posix::close_descriptor_range_disabled = false; }
    OneByOne(const OneByOne &) = delete;
    OneByOne &operator=(const OneByOne &) = delete;
};

} // namespace

class TestChildStartState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void child_gets_streams_and_default_signals_only_data();
    void child_gets_streams_and_default_signals_only();
};

void TestChildStartState::child_gets_streams_and_default_signals_only_data()
{
    QTest::addColumn<bool>("careless_start");
    QTest::addColumn<bool>("far_up");
    QTest::addColumn<bool>("one_by_one");
    for (const bool one_by_one : {false, true}) {
        const char *how = one_by_one ? "closed one by one" : "closed in one call";
        QTest::addRow("program as started, %s", how) << false << false << one_by_one;
        QTest::addRow("signals ignored and blocked in the program, %s", how)
            << true << false << one_by_one;
        QTest::addRow("a descriptor above a lowered soft limit, %s", how)
            << false << true << one_by_one;
    }
}

void TestChildStartState::child_gets_streams_and_default_signals_only()
{
#ifndef Q_OS_LINUX
    QSKIP("the stand-in reads /proc");
#endif
    QFETCH(bool, careless_start);
    QFETCH(bool, far_up);
    QFETCH(bool, one_by_one);

    const HeldDescriptors held(far_up);
    if (far_up && !held.held(true))
        QSKIP("no room to open a descriptor far up and lower the limit below it");
    QVERIFY2(held.held(far_up), qPrintable(held.names()));
    const OneByOne closing(one_by_one);

    ProcessTree tree(ProcessTree::Output::Merged);
    QSignalSpy finished(&tree, &ProcessTree::finished);
    QSignalSpy failed(&tree, &ProcessTree::failed);
    {
        // Only while the child starts: the tree itself would misread its exit with SIGCHLD
        // ignored, as any program would.
        std::optional<CarelessStart> careless;
        if (careless_start)
            careless.emplace();
        tree.start({QStringLiteral(ZELVO_INHERITED_STATE)});
    }
    QCOMPARE(failed.count(), 0);
    QVERIFY(finished.count() > 0 || finished.wait(20'000));
    QByteArray output;
    for (QByteArray chunk = tree.read_output(4096); !chunk.isEmpty();
         chunk = tree.read_output(4096))
        output += chunk;

    QCOMPARE(output, QByteArray("SigBlk:\t0000000000000000\n"
                                "SigIgn:\t0000000000000000\n"
                                "fds: 0 1 2\n"
                                "child exit: 1\n"));
}

QTEST_GUILESS_MAIN(TestChildStartState)
#include "test_child_start_state.moc"
