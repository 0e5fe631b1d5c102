// Starts a process tree and then waits to be killed, for the test of what a tree does when the
// program that owns it is killed outright. Usage: tree_owner main|worker <program> [args...];
// "worker" starts the tree on a second thread that stays, as the queue's runner does. Prints
// the leader's process id on a line of its own once it runs.

#include "process/process_tree.h"

#include <QCoreApplication>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QStringList command = args.mid(2);
    QThread worker;
    QObject owner;
    const auto start_tree = [&owner, command] {
        auto *tree = new zelvo::ProcessTree(zelvo::ProcessTree::Output::Discard, &owner);
        QObject::connect(tree, &zelvo::ProcessTree::started, tree, [tree] {
            std::printf("%lld\n", static_cast<long long>(tree->id().group));
            std::fflush(stdout);
        });
        QObject::connect(tree, &zelvo::ProcessTree::failed, tree, [](const QString &message) {
            std::fprintf(stderr, "%s\n", qPrintable(message));
            QCoreApplication::exit(3);
        });
        tree->start(command);
    };
    if (args[1] == QLatin1String("worker")) {
        // Everything the worker uses is there before it starts.
        owner.moveToThread(&worker);
        QObject::connect(&worker, &QThread::started, &owner, start_tree);
        worker.start();
    } else {
        QTimer::singleShot(0, &owner, start_tree);
    }
    return app.exec();
}
