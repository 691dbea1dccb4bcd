// Syncing as a person meets it: the 同步 section of the dialog behind the
// cog, driven from the keyboard and read by a screen reader, and the one line
// on the main screen. The window runs over a real nabri.json; what it asks
// of the network side is taken down where the network side would take it,
// and that side's answers are sent in as it would send them.

#include <QAccessible>
#include <QTemporaryDir>

#include <fstream>
#include <sstream>

#include "persistence/format.hpp"
#include "persistence/saved_state_file.hpp"
#include "texts/view_texts.hpp"
#include "ui/services.hpp"
#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

const QString kAddress = QStringLiteral("https://dav.example.com/");

// What a screen reader finds: the shown node of that name, if any.
QAccessibleInterface* find_shown(QAccessibleInterface* at, const QString& name, int depth = 0) {
    if (at == nullptr || depth > 64) return nullptr;
    if (!at->state().invisible && at->text(QAccessible::Name) == name) return at;
    for (int i = 0; i < at->childCount(); ++i) {
        if (auto* found = find_shown(at->child(i), name, depth + 1)) return found;
    }
    return nullptr;
}

// The window over a real nabri.json, with the network side's part taken down.
class Synced {
public:
    Synced() : file_(std::filesystem::path(dir_.path().toStdString()) / kSavedStateFileName) {
        std::ofstream(file_, std::ios::binary) << *write_saved_state(state_with({make_task("晨跑"), make_task("读书")}));
        auto list = std::make_shared<SavedStateFile>(file_);
        list->claim();
        ShellServices services = real_services(std::move(list));
        services.core.now = [] { return fixed_now(); };
        services.prepare = [] { return StartupEnvironment{}; };
        services.pause_after_save = std::chrono::milliseconds{0};
        services.clock_check_interval = std::chrono::milliseconds{0};
        services.sync = [this](const Effect& effect) { asked_.push_back(effect); };
        services.sync_password = [this](const QString&, const QString&, const QString& password) {
            passwords_ << password;
        };
        h_ = std::make_unique<Harness>(std::move(services));
    }

    bool start() { return dir_.isValid() && h_->open() && h_->start(); }
    Harness& h() { return *h_; }
    Controller& c() { return h_->controller(); }
    const std::vector<Effect>& asked() const { return asked_; }
    const QStringList& passwords() const { return passwords_; }
    bool was_asked(const Effect& effect) const { return std::find(asked_.begin(), asked_.end(), effect) != asked_.end(); }
    std::string file_text() const { return read_all(file_); }

    // Connected to the list 工作, with the dialog closed again.
    void connected() {
        c().openThemeDialog();
        c().connectSync(kAddress, QStringLiteral("li"), QStringLiteral("pw"));
        c().dispatch(msg::SyncListsFound{{{"工作", "/work/"}}});
        c().pickSyncList(0);
        c().closeThemeDialog();
    }

private:
    QTemporaryDir dir_;
    std::filesystem::path file_;
    std::vector<Effect> asked_;
    QStringList passwords_;
    std::unique_ptr<Harness> h_;
};

QString focused_name(Harness& h) { return h.focused() != nullptr ? h.focused()->objectName() : QString(); }

QString text_of(Harness& h, const char* name) {
    QQuickItem* item = h.item(QString::fromUtf8(name));
    return shown(item) ? item->property("text").toString() : QString();
}

}  // namespace

class SyncUiTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QAccessible::setActive(true); }

    // Tab goes from the theme to the server's address, the user name, the
    // password and 连接, and Shift+Tab back; all four are on the screen in
    // the narrowest window, and each is named for a screen reader.
    void tabReachesTheFourControlsInOrderWithTheirNames() {
        Synced app;
        QVERIFY(app.start());
        app.h().window()->resize(360, 800);
        app.c().openThemeDialog();
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("themeField"));
        const QStringList order{"syncAddressField", "syncUserField", "syncPasswordField", "syncConnectButton"};
        for (const QString& name : order) {
            app.h().press(Qt::Key_Tab);
            QTRY_COMPARE(focused_name(app.h()), name);
        }
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(app.h().window(), Qt::Key_Backtab, Qt::ShiftModifier);
            QTRY_COMPARE(focused_name(app.h()), order[i]);
        }

        settle(app.h().window());
        const QRectF window(0, 0, 360, 800);
        const std::pair<const char*, QAccessible::Role> named[] = {
            {"服务器地址", QAccessible::EditableText},
            {"用户名", QAccessible::EditableText},
            {"密码", QAccessible::EditableText},
            {"连接", QAccessible::Button},
            {"同步", QAccessible::Heading},
        };
        for (const auto& [name, role] : named) {
            QAccessibleInterface* at = find_shown(QAccessible::queryAccessibleInterface(app.h().window()), name);
            QVERIFY2(at != nullptr, name);
            QCOMPARE(at->role(), role);
            const QRect box = at->rect();
            const QPoint origin = app.h().window()->mapToGlobal(QPoint(0, 0));
            QVERIFY2(window.contains(QRectF(box.translated(-origin))), name);
        }
        // The password is never shown, nor read out.
        QQuickItem* password = app.h().item("syncPasswordField");
        QCOMPARE(password->property("echoMode").toInt(), 2 /* TextInput.Password */);
        QAccessibleInterface* field = find_shown(QAccessible::queryAccessibleInterface(app.h().window()), "密码");
        QVERIFY(field->state().passwordEdit);
    }

    // Typed and pressed from the keyboard: 连接 hands the password to the
    // network side alone and asks for the lists; they are offered by name,
    // and the one picked is synced with at once. The password is gone from
    // its field then, and never reached the list's file.
    void connectingFromTheKeyboard() {
        Synced app;
        QVERIFY(app.start());
        app.c().openThemeDialog();
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("themeField"));
        app.h().press(Qt::Key_Tab);
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("syncAddressField"));
        app.h().type(kAddress);
        app.h().press(Qt::Key_Tab);
        app.h().type(QStringLiteral("li"));
        app.h().press(Qt::Key_Tab);
        app.h().type(QStringLiteral("s3cret-口令"));
        app.h().press(Qt::Key_Tab);
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("syncConnectButton"));
        app.h().press(Qt::Key_Space);

        QTRY_VERIFY(app.was_asked(effect::DiscoverSyncLists{kAddress.toStdString(), "li", ""}));
        QCOMPARE(app.passwords(), QStringList{QStringLiteral("s3cret-口令")});
        QTRY_COMPARE(text_of(app.h(), "syncNote"), QStringLiteral("正在连接…"));

        app.c().dispatch(msg::SyncListsFound{{{"工作", "/work/"}, {"家", "/home/"}}});
        QTRY_COMPARE(text_of(app.h(), "syncNote"), QStringLiteral("选择要同步的列表："));
        // The first list takes the keyboard; each is named as it is called.
        QTRY_VERIFY(app.h().focused() != nullptr && app.h().focused()->property("label") == QStringLiteral("工作"));
        for (const char* name : {"工作", "家", "新建列表"}) {
            QVERIFY2(find_shown(QAccessible::queryAccessibleInterface(app.h().window()), name) != nullptr, name);
        }
        app.h().press(Qt::Key_Tab);
        QTRY_COMPARE(app.h().focused()->property("label").toString(), QStringLiteral("家"));
        app.h().press(Qt::Key_Return);

        const SyncSettings settings{kAddress.toStdString(), "li", {"家", "/home/"}, ""};
        QTRY_VERIFY(app.was_asked(effect::StartSync{settings}));
        QVERIFY(app.was_asked(effect::SaveSyncSettings{settings}));
        QTRY_COMPARE(text_of(app.h(), "syncNote"), QStringLiteral("已连接：家"));
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("syncNowButton"));
        QCOMPARE(app.h().item("syncPasswordField")->property("text").toString(), QString());

        // A change saved after all this carries no trace of the password.
        app.c().closeThemeDialog();
        app.c().changeInput(QStringLiteral("x"));
        QTRY_VERIFY(app.h().saves_settled());
        QTRY_VERIFY(app.file_text().find("\"x\"") != std::string::npos);
        QVERIFY(app.file_text().find("s3cret") == std::string::npos);

        // 断开 forgets the password and leaves the list as it is.
        app.c().openThemeDialog();
        QTRY_VERIFY(shown(app.h().item("syncDisconnectButton")));
        app.h().click(app.h().item("syncDisconnectButton"));
        QTRY_VERIFY(app.was_asked(effect::ForgetSyncPassword{kAddress.toStdString(), "li"}));
        QTRY_VERIFY(shown(app.h().item("syncConnectButton")));
        QCOMPARE(app.h().item("syncAddressField")->property("text").toString(), kAddress);
        QCOMPARE(app.c().tasks()->rowCount(), 2);
    }

    // Each failure is said in the dialog in words of its own, as an alert;
    // an untrusted certificate shows its fingerprint and can be trusted.
    void eachFailureIsShownInTheDialog() {
        const SyncProblem problems[] = {
            sync_problem::Unreachable{"Connection refused"}, sync_problem::BadCredentials{},
            sync_problem::UntrustedCertificate{"3A:F1:09"},  sync_problem::NotDav{},
            sync_problem::Refused{507},
        };
        for (const SyncProblem& problem : problems) {
            Synced app;
            QVERIFY(app.start());
            app.c().openThemeDialog();
            app.c().connectSync(kAddress, QStringLiteral("li"), QStringLiteral("pw"));
            app.c().dispatch(msg::SyncConnectFailed{problem});
            const QString said = QString::fromStdString(view::sync_problem_text(problem));
            QTRY_COMPARE(text_of(app.h(), "syncProblem"), said);
            QAccessibleInterface* alert = find_shown(QAccessible::queryAccessibleInterface(app.h().window()), said);
            QVERIFY(alert != nullptr);
            QCOMPARE(alert->role(), QAccessible::AlertMessage);

            const auto* untrusted = std::get_if<sync_problem::UntrustedCertificate>(&problem);
            QCOMPARE(shown(app.h().item("syncTrustButton")), untrusted != nullptr);
            if (untrusted == nullptr) continue;
            QCOMPARE(text_of(app.h(), "syncFingerprint"), QStringLiteral("SHA-256：3A:F1:09"));
            QAccessibleInterface* trust =
                find_shown(QAccessible::queryAccessibleInterface(app.h().window()), QStringLiteral("仍然信任此证书"));
            QVERIFY(trust != nullptr && trust->actionInterface() != nullptr);
            trust->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            QTRY_VERIFY(app.was_asked(effect::DiscoverSyncLists{kAddress.toStdString(), "li", "3A:F1:09"}));
            QTRY_VERIFY(!shown(app.h().item("syncProblem")));
        }
    }

    // An address over plain http says so while it is typed.
    void plainHttpIsSaidToBeUnencrypted() {
        Synced app;
        QVERIFY(app.start());
        app.c().openThemeDialog();
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("themeField"));
        app.h().press(Qt::Key_Tab);
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("syncAddressField"));
        app.h().type(QStringLiteral("http://nas.local:5232/"));
        QTRY_VERIFY(shown(app.h().item("syncUnencrypted")));
        QCOMPARE(text_of(app.h(), "syncUnencrypted"), QStringLiteral("连接未加密"));
        for (int i = 0; i < 22; ++i) app.h().press(Qt::Key_Backspace);
        app.h().type(QStringLiteral("https://nas.local/"));
        QTRY_VERIFY(!shown(app.h().item("syncUnencrypted")));
    }

    // The main screen's line says where syncing stands, is read out and
    // reached by Tab; only a failure brings 重试, which syncs again. A list
    // that never syncs shows no line.
    void theStatusLineSaysWhereSyncingStands() {
        Synced app;
        QVERIFY(app.start());
        QTRY_VERIFY(shown(app.h().item("mainScreen")));
        QVERIFY(!shown(app.h().item("syncLine")));

        app.connected();
        QTRY_VERIFY(shown(app.h().item("mainScreen")));
        struct Case {
            Message report;
            const char* line;
            bool retry;
        };
        const Case cases[] = {
            {msg::SyncStarted{}, "正在同步…", false},
            {msg::SyncFinished{utc_of(2026, 12, 14, 2, 32)}, "已同步 10:32", false},
            {msg::SyncOffline{}, "离线：改动会在连接后同步", false},
            {msg::SyncFailed{"服务器返回 503"}, "同步失败：服务器返回 503", true},
        };
        for (const Case& c : cases) {
            app.c().dispatch(c.report);
            const QString line = QString::fromUtf8(c.line);
            QTRY_COMPARE(text_of(app.h(), "syncStatus"), line);
            QCOMPARE(shown(app.h().item("syncRetryButton")), c.retry);
            QAccessibleInterface* read = find_shown(QAccessible::queryAccessibleInterface(app.h().window()), line);
            QVERIFY2(read != nullptr, c.line);
            QCOMPARE(read->role(), QAccessible::StaticText);
        }

        // Tab reaches the line and then 重试; pressed, it syncs now and the
        // keyboard stays on the line.
        app.c().focusNewTask();
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("newTaskInput"));
        for (int i = 0; i < 10 && focused_name(app.h()) != QStringLiteral("syncStatus"); ++i) app.h().press(Qt::Key_Tab);
        QCOMPARE(focused_name(app.h()), QStringLiteral("syncStatus"));
        app.h().press(Qt::Key_Tab);
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("syncRetryButton"));
        const auto before = std::count_if(app.asked().begin(), app.asked().end(),
                                          [](const Effect& e) { return std::holds_alternative<effect::StartSync>(e); });
        app.h().press(Qt::Key_Space);
        QTRY_COMPARE(std::count_if(app.asked().begin(), app.asked().end(),
                                   [](const Effect& e) { return std::holds_alternative<effect::StartSync>(e); }),
                     before + 1);
        QTRY_COMPARE(text_of(app.h(), "syncStatus"), QStringLiteral("正在同步…"));
        QTRY_COMPARE(focused_name(app.h()), QStringLiteral("syncStatus"));
        QVERIFY(!shown(app.h().item("syncRetryButton")));
    }

    // 重试 sits in the line beside its text, also when the sync before
    // finished behind the dialog, where the line had no width yet.
    void theRetryButtonSitsInTheLine() {
        Synced app;
        QVERIFY(app.start());
        QTRY_VERIFY(shown(app.h().item("mainScreen")));
        app.c().openThemeDialog();
        app.c().connectSync(kAddress, QStringLiteral("li"), QStringLiteral("pw"));
        app.c().dispatch(msg::SyncListsFound{{{"工作", "/work/"}}});
        app.c().pickSyncList(0);
        app.c().dispatch(msg::SyncFinished{utc_of(2026, 12, 14, 2, 32)});
        app.c().closeThemeDialog();
        QTRY_COMPARE(text_of(app.h(), "syncStatus"), QStringLiteral("已同步 10:32"));
        (void)app.h().window()->grabWindow();

        app.c().dispatch(msg::SyncFailed{"服务器拒绝了请求（HTTP 503）"});
        QTRY_VERIFY(shown(app.h().item("syncRetryButton")));
        (void)app.h().window()->grabWindow();  // laid out as drawn
        QQuickItem* line = app.h().item("syncLine");
        QQuickItem* retry = app.h().item("syncRetryButton");
        const QRectF in_line = retry->mapRectToItem(line, QRectF(0, 0, retry->width(), retry->height()));
        QVERIFY2(QRectF(0, 0, line->width(), line->height()).contains(in_line),
                 qPrintable(QStringLiteral("重试 at %1,%2 in a line of %3×%4")
                                .arg(in_line.x()).arg(in_line.y()).arg(line->width()).arg(line->height())));
    }

    // A sync that lost a rename to the other side keeps the losing version
    // beside the list: the open 备份 list shows the copy at once, its restore
    // button named for a screen reader, and restoring it brings the text back.
    void theVersionAConflictLostIsListedAndRestores() {
        Synced app;
        QVERIFY(app.start());
        app.connected();
        app.c().openThemeDialog();
        QTRY_VERIFY(app.c().backupsListed());
        const qsizetype before = app.c().backups().size();

        const auto& ready = std::get<Ready>(app.c().application());
        Task lost = ready.state.tasks.front();
        lost.description = "晨跑五公里";
        SyncMergeResult merge;
        merge.lost.push_back(LostVersion{lost, true, false, false});
        app.c().dispatch(msg::SyncMerged{merge});

        const Backup copy{BackupKind::SyncConflict, app_now(fixed_now()), {}};
        const QString title = QString::fromStdString(view::backup_title(copy));
        QVERIFY(title.endsWith(QStringLiteral("同步冲突中未采用的版本")));
        // The newest: first in the list. (The start's first save of the day
        // may add the day's copy meanwhile, so the count alone proves nothing.)
        const auto newest = [&app] {
            const QVariantList copies = app.c().backups();
            return copies.isEmpty() ? QString() : copies.front().toMap().value(QStringLiteral("title")).toString();
        };
        QTRY_COMPARE(newest(), title);
        QVERIFY(app.c().backups().size() > before);
        settle(app.h().window());
        QAccessibleInterface* button = find_shown(QAccessible::queryAccessibleInterface(app.h().window()),
                                                  QStringLiteral("恢复") + title + QStringLiteral("的备份"));
        QVERIFY(button != nullptr);
        QCOMPARE(button->role(), QAccessible::Button);
        // The list itself kept the winner.
        QVERIFY(std::get<Ready>(app.c().application()).state.tasks.front().description == "晨跑");

        app.c().restoreBackup(0);
        QTRY_VERIFY(shown(app.h().item("confirmRestoreButton")));
        app.h().click(app.h().item("confirmRestoreButton"));
        QTRY_VERIFY(shown(app.h().item("mainScreen")));
        QTRY_COMPARE(app.h().labels(), (QStringList{QStringLiteral("1.晨跑五公里"), QStringLiteral("2.读书")}));
        QTRY_VERIFY(app.h().saves_settled());
        QVERIFY(app.file_text().find("晨跑五公里") != std::string::npos);
    }

private:
    static UtcInstant utc_of(int y, unsigned m, unsigned d, int hh, int mm) {
        using namespace std::chrono;
        return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
    }
};

QTEST_MAIN(SyncUiTest)
#include "sync_ui_test.moc"
