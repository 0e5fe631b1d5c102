#include "app/startup.h"

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    zelvo::set_startup_values(zelvo::make_startup_values(false));
    QMainWindow window;
    window.setWindowTitle(zelvo::APP_NAME);
    window.resize(1100, 800);
    window.show();
    return app.exec();
}
