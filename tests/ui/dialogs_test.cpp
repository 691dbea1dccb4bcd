// The theme and donation dialogs, driven through the real QML.

#include <QImage>
#include <QTemporaryDir>

#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

// Works by collecting the numbered options that are on show, then sorting them by their y in the
// scene. The result therefore follows what a person reads from top to bottom, whatever order the
// numbers would give. With no option on show the list is empty, which the filter test relies on
// for text that matches nothing.
QStringList option_texts(Harness& h) {
    QList<QQuickItem*> options;
    for (int i = 0; i < 4; ++i) {
        if (auto* option = h.item(QStringLiteral("themeOption%1").arg(i)); shown(option)) options << option;
    }
    std::sort(options.begin(), options.end(),
              [](QQuickItem* a, QQuickItem* b) { return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y(); });
    QStringList out;
    for (auto* option : options) out << option->property("text").toString();
    return out;
}

// Several rows can each hold an item of the same name, so the one with the smallest y in the scene
// is picked. Null comes back when there is none; without that early return, min_element would
// yield end() and dereferencing it would be undefined.
QQuickItem* topmost(Harness& h, const char* name) {
    QList<QQuickItem*> found = h.items(QString::fromLatin1(name));
    if (found.isEmpty()) return nullptr;
    return *std::min_element(found.begin(), found.end(), [](QQuickItem* a, QQuickItem* b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
}

}  // namespace

// Each slot builds its own storage and harness, so no test depends on what another left behind. A
// failing QVERIFY or QCOMPARE returns from its slot at once, which lets later lines rely on what
// earlier ones checked. The QTRY forms keep running the event loop until the condition holds or
// time runs out, and are used where the interface needs a moment to follow.
class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void themeDialogReplacesTheMainScreenAndAppliesAtOnce() {
        auto storage = std::make_shared<Storage>();
        storage->loaded = state_with({});
        // The saved theme is set before the harness starts, so the field has a known name to show
        // and picking another theme later is a real change.
        std::get<SavedState>(storage->loaded).selected_theme = AppTheme::CatppuccinMocha;
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());

        h.click(h.item("themeButton"));
        QTRY_VERIFY(shown(h.item("themeDialog")));
        QVERIFY(!shown(h.item("mainScreen")));
        QQuickItem* field = h.item("themeField");
        QCOMPARE(field->property("text").toString(), QStringLiteral("卡布奇诺抹茶"));

        // The menu lists the four themes in order; typing filters it.
        h.click(field);
        QTRY_COMPARE(option_texts(h), (QStringList{"浅色", "深色", "卡布奇诺抹茶", "锈色"}));
        // Select all first, so that the next typed text replaces the theme name in the field
        // instead of being added to it.
        QTest::keyClick(h.window(), Qt::Key_A, Qt::ControlModifier);
        h.type(QStringLiteral("色"));
        // 色 occurs in 浅色, 深色 and 锈色 but not in 卡布奇诺抹茶, so three of the four names stay.
        QTRY_COMPARE(option_texts(h), (QStringList{"浅色", "深色", "锈色"}));
        h.type(QStringLiteral("锈"));  // "色锈" matches nothing
        QTRY_COMPARE(option_texts(h), QStringList{});
        // Nor is an empty menu left open under the field.
        QObject* menu = h.window()->findChild<QObject*>(QStringLiteral("themeMenu"));
        QVERIFY(menu != nullptr);
        QTRY_VERIFY(!menu->property("opened").toBool());

        QTest::keyClick(h.window(), Qt::Key_A, Qt::ControlModifier);
        h.type(QStringLiteral("锈"));
        QTRY_COMPARE(option_texts(h), QStringList{"锈色"});
        // The number in an option's name is its place in the full list, not in the filtered one:
        // 锈色 is the only option showing here, yet it is still number 3.
        h.click(h.item("themeOption3"));

        // Recoloured before the dialog closes.
        QTRY_COMPARE(h.controller().theme(), qml::AppTheme::Ferra);
        // Compared without waiting: once the controller reports the new theme, the window must
        // already have its colour.
        QCOMPARE(h.window()->color(), QColor("#2b292d"));
        QVERIFY(shown(h.item("themeDialog")));
        QTRY_COMPARE(field->property("text").toString(), QStringLiteral("锈色"));

        h.click(h.item("themeOkButton"));
        QTRY_VERIFY(shown(h.item("mainScreen")));
        QVERIFY(!shown(h.item("themeDialog")));
        QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        // The choice has to reach the application state too, not only the window. std::get throws
        // if the application is not in its Ready state.
        QCOMPARE(std::get<Ready>(h.controller().application()).state.selected_theme, AppTheme::Ferra);
    }

    // While a dialog is up the keyboard belongs to it: nothing typed reaches
    // the new-task input or a row editor behind it, and the row stays in its
    // editing form.
    void dialogsOwnTheKeyboard() {
        struct Case {
            const char* open;
            const char* dialog;
            const char* focus;
            const char* close;
            bool from_editor;
            bool ringed;  // the focused button shows its ring (a field shows its border)
        };
        const Case cases[] = {
            {"themeButton", "themeDialog", "themeField", "themeOkButton", false, false},
            {"themeButton", "themeDialog", "themeField", "themeOkButton", true, false},
            {"donationButton", "donationDialog", "donationOkButton", "donationOkButton", false, true},
            {"donationButton", "donationDialog", "donationOkButton", "donationOkButton", true, true},
        };
        // The four cases cross the two dialogs with the two places the keyboard can be beforehand:
        // the new-task input and a row editor.
        for (const auto& c : cases) {
            const QString what = QStringLiteral("%1 from %2").arg(c.dialog, c.from_editor ? "editor" : "input");
            auto storage = std::make_shared<Storage>();
            storage->loaded = state_with({make_task("a"), make_task("b")});
            std::get<SavedState>(storage->loaded).input_value = "草稿";
            std::get<SavedState>(storage->loaded).selected_theme = AppTheme::Dark;
            Harness h(storage);
            QVERIFY(h.open());
            QVERIFY(h.start());
            QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
            if (c.from_editor) {
                QTRY_VERIFY(!h.labels().isEmpty());  // rows are laid out on the next frame
                h.click(topmost(h, "editButton"));
                QTRY_VERIFY(h.focused() != nullptr && h.focused()->objectName() == "taskEditor");
            }
            // Copies, not references, because they are compared with the state after the typing; a
            // reference would compare the state with itself.
            const auto before = std::get<Ready>(h.controller().application()).state.tasks;
            const auto editing_before = std::get<Ready>(h.controller().application()).state.editing;

            h.click(h.item(c.open));
            QTRY_VERIFY2(shown(h.item(c.dialog)), qPrintable(what));
            QTRY_VERIFY2(h.focused() == h.item(c.focus), qPrintable(what));
            if (c.ringed) QVERIFY2(h.focused()->property("visualFocus").toBool(), qPrintable(what));
            // Keys that press nothing: typing, and Tab round the dialog's controls.
            h.type(QStringLiteral("hidden"));
            h.press(Qt::Key_Tab);
            h.type(QStringLiteral("藏"));
            h.press(Qt::Key_Backtab);
            h.press(Qt::Key_Backspace);
            QVERIFY2(shown(h.item(c.dialog)), qPrintable(what));

            const auto& state = std::get<Ready>(h.controller().application()).state;
            QCOMPARE(state.input_value, std::string("草稿"));
            // The sizes are compared first, so indexing both lists in the loop below stays in
            // range.
            QCOMPARE(state.tasks.size(), before.size());
            for (std::size_t i = 0; i < before.size(); ++i) {
                QCOMPARE(state.tasks[i].description, before[i].description);
            }
            QVERIFY(state.editing == editing_before);
            QCOMPARE(state.selected_theme, AppTheme::Dark);

            h.click(h.item(c.close));
            QTRY_VERIFY2(shown(h.item("mainScreen")), qPrintable(what));
            // Focus returns to the new-task input even when the dialog was opened from a row
            // editor; that editor stays open with its text but without the keyboard.
            QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
            QCOMPARE(h.item("newTaskInput")->property("text").toString(), QStringLiteral("草稿"));
            if (c.from_editor) {
                QQuickItem* editor = h.item("taskEditor");
                QVERIFY2(shown(editor), qPrintable(what));
                QCOMPARE(editor->property("text").toString(), QStringLiteral("a"));
            }
        }
    }

    // A dialog is left from the keyboard as with the mouse: Enter or Space on
    // 确定, reached with Shift+Tab, or Escape anywhere in it; the keyboard then goes
    // back to the new-task input.
    void dialogsCloseFromTheKeyboard() {
        struct Case {
            const char* open;
            const char* dialog;
            std::vector<Qt::Key> keys;
        };
        // The theme dialog starts on its field, the first stop in its Tab order, so a single
        // Shift+Tab wraps round to the last one, 确定. The donation dialog starts on its button, so
        // its cases need no Tab.
        const Case cases[] = {
            {"themeButton", "themeDialog", {Qt::Key_Escape}},
            {"themeButton", "themeDialog", {Qt::Key_Backtab, Qt::Key_Return}},
            {"themeButton", "themeDialog", {Qt::Key_Backtab, Qt::Key_Space}},
            {"themeButton", "themeDialog", {Qt::Key_Tab, Qt::Key_Escape}},
            {"donationButton", "donationDialog", {Qt::Key_Escape}},
            {"donationButton", "donationDialog", {Qt::Key_Return}},
            {"donationButton", "donationDialog", {Qt::Key_Space}},
        };
        for (const auto& c : cases) {
            auto h = started_with({make_task("a")});
            QVERIFY(h);
            QTRY_COMPARE(h->focused(), h->item("newTaskInput"));
            h->click(h->item(c.open));
            QTRY_VERIFY(shown(h->item(c.dialog)));
            // Wait until focus has left the input; keys sent sooner could land there instead of in
            // the dialog.
            QTRY_VERIFY(h->focused() != nullptr && h->focused() != h->item("newTaskInput"));
            for (const Qt::Key key : c.keys) h->press(key);
            QTRY_VERIFY2(shown(h->item("mainScreen")), c.dialog);
            QTRY_COMPARE(h->focused(), h->item("newTaskInput"));
            // The key that closed the dialog must not also act on the screen behind it: the one
            // task is still the only one.
            QCOMPARE(h->controller().tasks()->rowCount(), 1);
        }
    }

    void themeDialogWinsOverTheDonationDialog() {
        auto storage = std::make_shared<Storage>();
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        // Opened through the controller, because once one dialog covers the main screen there is
        // no button left to click for the other.
        h.controller().openDonationDialog();
        h.controller().openThemeDialog();
        QVERIFY(shown(h.item("themeDialog")));
        QVERIFY(!shown(h.item("donationDialog")));
        QVERIFY(!shown(h.item("mainScreen")));
    }

    void donationDialogWithPicturesMissingAndPresent() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const std::filesystem::path image_dir = dir.path().toStdString() + "/";

        // The missing case must run first: both passes share one directory, and the second pass
        // fills it.
        for (const bool present : {false, true}) {
            if (present) {
                QImage picture(64, 64, QImage::Format_ARGB32);
                picture.fill(Qt::red);
                QVERIFY(picture.save(dir.filePath("z.png")));
                picture.fill(Qt::blue);
                QVERIFY(picture.save(dir.filePath("f.png")));
            }
            auto storage = std::make_shared<Storage>();
            Harness h(storage, image_dir);
            QVERIFY(h.open());
            QVERIFY(h.start());

            h.click(h.item("donationButton"));
            QTRY_VERIFY(shown(h.item("donationDialog")));
            QVERIFY(!shown(h.item("mainScreen")));
            for (const char* name : {"firstPicture", "secondPicture"}) {
                QQuickItem* picture = h.item(name);
                // The shown size is fixed at 200 by 200, whether the file is missing or is the 64
                // by 64 picture saved above.
                QCOMPARE(picture->width(), 200.0);
                QCOMPARE(picture->height(), 200.0);
                QTRY_COMPARE(picture->property("status").toInt(), 1);  // Image.Ready
                // Ready is expected in both passes, so the status cannot tell them apart; the
                // implicit width does. A saved picture gives 64, which is above 1, while a missing
                // one must give 1 or less.
                QCOMPARE(picture->implicitWidth() > 1, present);
            }
            QVERIFY(h.item("firstPicture")->property("source").toString().endsWith("z.png"));
            QVERIFY(h.item("secondPicture")->property("source").toString().endsWith("f.png"));

            h.click(h.item("donationOkButton"));
            QTRY_VERIFY(shown(h.item("mainScreen")));
            QTRY_COMPARE(h.focused(), h.item("newTaskInput"));
        }
    }

    // In the smallest window the dialogs fit its width (the pictures shrink,
    // side by side) and scroll to the control that has the keyboard.
    void dialogsFitASmallWindow() {
        auto storage = std::make_shared<Storage>();
        Harness h(storage);
        QVERIFY(h.open());
        QVERIFY(h.start());
        h.window()->resize(360, 280);
        const QRectF window(0, 0, 360, 280);
        // Measures afresh on each call, so a QTRY check around it follows the dialog as it
        // scrolls.
        const auto on_screen = [&](const char* name) {
            QQuickItem* item = h.item(name);
            return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        };

        h.controller().openDonationDialog();
        QTRY_COMPARE(h.focused(), h.item("donationOkButton"));
        QTRY_VERIFY(window.contains(on_screen("donationOkButton")));
        const QRectF first = on_screen("firstPicture");
        const QRectF second = on_screen("secondPicture");
        // The pictures must shrink in proportion: still square, each under their usual 200, with
        // equal tops and both within the 360 of width.
        QCOMPARE(first.width(), first.height());
        QVERIFY(first.width() < 200);
        QCOMPARE(first.top(), second.top());
        QVERIFY(first.left() >= 0 && second.right() <= 360);
        h.press(Qt::Key_Escape);

        h.controller().openThemeDialog();
        QTRY_VERIFY(shown(h.item("themeDialog")));
        // Tab goes on to 确定 through the 同步 section; each control is in view when reached.
        for (const char* name : {"themeField", "syncAddressField", "syncUserField", "syncPasswordField",
                                 "syncConnectButton", "closeToTrayOption", "startWithComputerOption", "themeOkButton"}) {
            QTRY_COMPARE(h.focused(), h.item(name));
            QTRY_VERIFY2(window.contains(on_screen(name)), name);
            // Moves on to the control the next pass expects, so the order of the names above is
            // the Tab order under test. The Tab after the last name is not checked.
            h.press(Qt::Key_Tab);
        }
    }
};

// Supplies main(), which runs the private slots in the order they are declared. The moc include
// has to follow because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
