#include "ui/shell.hpp"

#include <QFont>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <QQuickWindow>

#include "ui/controller.hpp"
#include "ui/picture_provider.hpp"
#include "ui/single_instance.hpp"
#include "ui/tray.hpp"
#include "ui/window_setup.hpp"

#include <functional>
#include <utility>

namespace nabri {

void prepare_application() {
    QFont font = QGuiApplication::font();
    font.setPixelSize(16);
    QGuiApplication::setFont(font);
    register_icon_font();
    // No icon at all rather than a broken one.
    const QImage icon = decode_window_icon(embedded_window_icon());
    if (!icon.isNull()) QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(icon)));
}

namespace {

// Shows the question window, in the list's theme when there is a list, and
// waits for its answer; false when it could not be shown.
bool ask(const QString& question, const QString& accept, const QString& reject, bool accept_is_default,
         const Controller* list = nullptr) {
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QVariantMap properties{{QStringLiteral("question"), question},
                           {QStringLiteral("acceptLabel"), accept},
                           {QStringLiteral("rejectLabel"), reject},
                           {QStringLiteral("acceptIsDefault"), accept_is_default}};
    if (list != nullptr) {
        properties.insert(QStringLiteral("theme"), static_cast<int>(list->theme()));
        properties.insert(QStringLiteral("dark"), list->darkTheme());
    }
    engine.setInitialProperties(properties);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Nabri/qml/dialogs/Question.qml")));
    if (engine.rootObjects().isEmpty()) return false;
    QObject* window = engine.rootObjects().constFirst();
    if (auto* quick = qobject_cast<QQuickWindow*>(window)) {
        center_on_primary_screen(quick);
        use_dark_frame(quick, list != nullptr && list->darkTheme());
    }
    QEventLoop loop;
    QObject::connect(window, SIGNAL(answered(bool)), &loop, SLOT(quit()));
    QObject::connect(window, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!window->property("decided").toBool()) loop.exec();
    return window->property("accepted").toBool();
}

// Runs a function on one event of one object before the object sees it; the
// function says whether to let the event through.
class EventGuard : public QObject {
public:
    EventGuard(QEvent::Type type, std::function<bool(QEvent*)> pass) : type_(type), pass_(std::move(pass)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != type_) return QObject::eventFilter(watched, event);
        return !pass_(event);
    }

private:
    QEvent::Type type_;
    std::function<bool(QEvent*)> pass_;
};

}  // namespace

bool ask_to_open_locked_list(const QString& computer) {
    // Only a computer the lock names is named: the question is about that one.
    const QString question = computer.isEmpty() ? QStringLiteral("这份列表似乎正在使用中。仍然打开？")
                                                : QStringLiteral("这份列表似乎正在 %1 上使用。仍然打开？").arg(computer);
    return ask(question, QStringLiteral("打开"), QStringLiteral("退出"), false);
}

void save_before_exit(Controller& controller, SaveResult outcome) {
    for (SaveResult failed = std::move(outcome); failed;) {
        const QString question = QStringLiteral("列表无法保存：%1").arg(QString::fromStdString(failed->reason));
        if (!ask(question, QStringLiteral("重试"), QStringLiteral("仍然退出"), true, &controller)) return;
        failed = controller.flushOnExit();
    }
}

Shell::Shell(Controller& controller) : controller_(controller) {
    engine_.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine_.addImageProvider(QStringLiteral("picture"), new PictureProvider);
}

bool Shell::open(bool shown) {
    // Collects what went wrong while the window is built, for the error line.
    const auto collecting = QObject::connect(&engine_, &QQmlApplicationEngine::warnings, &engine_,
                                             [this](const QList<QQmlError>& warnings) {
                                                 for (const auto& w : warnings) error_ += w.toString() + QLatin1Char('\n');
                                             });
    engine_.setInitialProperties({{QStringLiteral("controller"), QVariant::fromValue(&controller_)},
                                  {QStringLiteral("visible"), shown}});
    engine_.load(QUrl(QStringLiteral("qrc:/qt/qml/Nabri/qml/Main.qml")));
    QObject::disconnect(collecting);
    if (engine_.rootObjects().isEmpty()) {
        if (error_.isEmpty()) error_ = QStringLiteral("the window could not be created");
        return false;
    }
    window_ = qobject_cast<QQuickWindow*>(engine_.rootObjects().constFirst());
    if (window_ == nullptr) {
        error_ = QStringLiteral("the root object is not a window");
        return false;
    }
    fit_to_primary_screen(window_);

    // The window frame follows the palette.
    auto follow = [this] { use_dark_frame(window_, controller_.darkTheme()); };
    QObject::connect(&controller_, &Controller::themeChanged, window_, follow);
    follow();
    // Closing hides the window when the person chose so and it can be
    // brought back. Else it writes the list first and, while that fails,
    // asks with the window still up; the close then goes ahead whatever was
    // answered.
    close_guard_ = std::make_unique<EventGuard>(QEvent::Close, [this](QEvent* event) {
        if (!quitting_ && controller_.closeToTray() && can_hide_ && can_hide_()) {
            event->ignore();
            window_->hide();
            controller_.windowHidden();
            return false;
        }
        save_before_close();
        return true;
    });
    window_->installEventFilter(close_guard_.get());

    // Coming back to the window, after sleep say, may be on a new day.
    QObject::connect(window_, &QWindow::activeChanged, &controller_, [this] {
        if (window_->isActive()) controller_.checkClock();
    });
    return true;
}

void Shell::save_before_close() {
    if (closed_with_save_) return;
    closed_with_save_ = true;
    save_before_exit(controller_, controller_.flushOnExit());
}

void Shell::use_tray(Tray& tray, std::function<bool()> can_hide) {
    can_hide_ = std::move(can_hide);
    QObject::connect(&tray, &Tray::windowRequested, window_, [this] { bring_to_front(window_); });
    QObject::connect(&tray, &Tray::quitRequested, window_, [this] { quit(); });
    QObject::connect(&controller_, &Controller::trayMessage, &tray, &Tray::showMessage);
}

void Shell::quit() {
    quitting_ = true;
    // Closed as by its close button, shown or hidden, which ends the program.
    // A window never shown (started in the tray) has no native window to close yet.
    if (window_ == nullptr) return;
    if (window_->handle() == nullptr) window_->create();
    window_->close();
}

}  // namespace nabri
