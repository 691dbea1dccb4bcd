// Entry point: the window, the controller and the event loop.

#include <QGuiApplication>

#include <chrono>
#include <iostream>

#include "core/version.hpp"
#include "ui/controller.hpp"
#include "ui/services.hpp"
#include "ui/shell.hpp"

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(NabriPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nabri"));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(nabri::kVersion.data(), static_cast<qsizetype>(nabri::kVersion.size())));
    // Wayland desktops find the installed desktop entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(NABRI_APP_ID));
    nabri::prepare_application();

    nabri::Controller controller(nabri::real_services());
    nabri::Shell shell(controller);
    if (!shell.open()) {
        std::cerr << shell.error().toStdString() << std::endl;
        return 1;
    }
    controller.start();
    const int status = QGuiApplication::exec();

    // Nothing typed is lost: finish the running save and write what it missed.
    controller.flushOnExit(std::chrono::seconds{2});
    return status;
}
