// Entry point: one instance per saved list, the window, the controller and
// the event loop.

#include <QGuiApplication>
#include <QQuickWindow>

#include <chrono>
#include <iostream>

#include "core/version.hpp"
#include "persistence/saved_state_file.hpp"
#include "ui/controller.hpp"
#include "ui/services.hpp"
#include "ui/shell.hpp"
#include "ui/single_instance.hpp"

#include <QtQml/qqmlextensionplugin.h>
Q_IMPORT_QML_PLUGIN(NabriPlugin)

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("nabri"));
    QGuiApplication::setApplicationVersion(QString::fromUtf8(nabri::kVersion.data(), static_cast<qsizetype>(nabri::kVersion.size())));
    // Wayland desktops find the installed desktop entry (and its icon) by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral(NABRI_APP_ID));

    // A second start on the same list brings the first one forward and leaves quietly.
    nabri::SingleInstance instance(nabri::saved_state_path());
    const auto claim = instance.claim();
    if (claim == nabri::SingleInstance::Claim::AnotherRuns) {
        if (!instance.activate_running(std::chrono::seconds{3})) {
            std::cerr << "Nabri is already running on this list but did not answer" << std::endl;
        }
        return 0;
    }
    if (!instance.problem().isEmpty()) std::cerr << instance.problem().toStdString() << std::endl;

    nabri::prepare_application();
    nabri::Controller controller(nabri::real_services(claim == nabri::SingleInstance::Claim::Sole));
    nabri::Shell shell(controller);
    if (!shell.open()) {
        std::cerr << shell.error().toStdString() << std::endl;
        return 1;
    }
    QObject::connect(&instance, &nabri::SingleInstance::activationRequested, shell.window(),
                     [&shell] { nabri::bring_to_front(shell.window()); });
    controller.start();
    const int status = QGuiApplication::exec();

    // Nothing typed is lost: finish the running save and write what it missed.
    controller.flushOnExit(std::chrono::seconds{2});
    return status;
}
