// What a person sees, read from the rendered window: the ink on filled
// buttons, placeholders, where text sits inside its field, and the sizes and
// gaps of the controls.

#include <QImage>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ui_harness.hpp"

using namespace nabri;
using namespace nabri::test;

namespace {

QImage grab(Harness& h) {
    for (int i = 0; i < 3; ++i) QTest::qWait(20);
    return h.window()->grabWindow().convertToFormat(QImage::Format_RGB32);
}

QRect scene_rect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())).toAlignedRect();
}

int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

double luminance(QColor c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(QColor a, QColor b) {
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Black or white, whichever has the higher contrast ratio on `fill`.
QColor readable_on(QColor fill) {
    const double l = luminance(fill);
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

// Where the text cursor of `field` stands in the scene, when it has one.
int cursor_column(const QQuickItem* field) {
    if (field == nullptr || !field->hasActiveFocus()) return -100;
    const QRectF cursor = field->property("cursorRectangle").toRectF();
    return qRound(field->mapToScene(cursor.topLeft()).x());
}

// The bounding box of the pixels in `area` that stand out from `background`,
// leaving out the text cursor of `field` when it has one.
QRect ink(const QImage& image, QRect area, QColor background, const QQuickItem* field = nullptr) {
    const int cursor_x = cursor_column(field);
    QRect box;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (std::abs(x - cursor_x) <= 2) continue;
            if (distance(image.pixelColor(x, y), background) > 60) box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int ink_pixels(const QImage& image, QRect area, QColor background, const QQuickItem* field) {
    const QRect box = ink(image, area, background, field);
    int count = 0;
    for (int y = box.top(); y <= box.bottom() && !box.isNull(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            if (distance(image.pixelColor(x, y), background) > 60) ++count;
        }
    }
    return count;
}

// The contrast of the pixel in `area` that stands out most from
// `background`: the strongest point of text as antialiasing draws it, which
// on thin strokes falls short of the ink's own colour.
double drawn_contrast(const QImage& image, QRect area, QColor background, const QQuickItem* field = nullptr) {
    const int cursor_x = cursor_column(field);
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            if (std::abs(x - cursor_x) > 2) best = std::max(best, contrast(image.pixelColor(x, y), background));
        }
    }
    return best;
}

// Inside a field's border.
QRect inner(const QQuickItem* field) { return scene_rect(field).adjusted(3, 3, -3, -3); }

}  // namespace

class AppearanceTest : public QObject {
    Q_OBJECT

private slots:
    // The label or glyph on a primary or danger button is drawn in the more
    // readable of black and white on that fill, in every theme.
    void filledButtonsCarryReadableInk() {
        for (const auto theme : kAllThemes) {
            auto h = started_with({make_task("交水电费"), make_task("b")});
            QVERIFY(h);
            h->controller().selectTheme(qml::to_qml(theme));
            h->controller().edit(0);
            QTRY_VERIFY(h->item("deleteButton") != nullptr);
            const QImage image = grab(*h);
            for (const char* name : {"deleteButton", "confirmButton", "filter0"}) {
                const QString what = QStringLiteral("%1 in theme %2").arg(name).arg(static_cast<int>(theme));
                const QRect r = scene_rect(h->item(name));
                const QColor fill = image.pixelColor(r.center().x(), r.top() + 3);
                const QColor wanted = readable_on(fill);
                QColor strongest = fill;
                for (int y = r.top() + 4; y < r.bottom() - 4; ++y) {
                    for (int x = r.left() + 4; x < r.right() - 4; ++x) {
                        const QColor c = image.pixelColor(x, y);
                        if (distance(c, fill) > distance(strongest, fill)) strongest = c;
                    }
                }
                QVERIFY2(distance(strongest, fill) > 100, qPrintable(what + ": nothing drawn"));
                QVERIFY2(distance(strongest, wanted) <= 40,
                         qPrintable(what + ": ink " + strongest.name() + " on " + fill.name()));
            }
        }
    }

    // Every text that carries information reads at 4.5:1 on the window's
    // background in every theme, muted lines and the save problem included;
    // placeholders at 3:1.
    void textsAreLegibleInEveryTheme() {
        for (const auto theme : kAllThemes) {
            auto storage = std::make_shared<Storage>();
            Task monthly = make_task("交水电费");
            assign_schedule({.kind = ScheduleKind::Monthly, .month_days = {1, 15}}, monthly, 2026);
            storage->loaded = state_with({monthly, make_task("b", true)});
            storage->next_result = SaveError{SaveError::File, "磁盘已满"};
            Harness h(storage);
            QVERIFY(h.open());
            QVERIFY(h.start());
            h.controller().selectTheme(qml::to_qml(theme));
            h.controller().deleteTask(1);  // a change to save, which fails, and the undo notice
            QTRY_VERIFY(shown(h.item("saveProblem")));
            QTRY_VERIFY(shown(h.item("undoNotice")));
            QTRY_VERIFY(!h.labels().isEmpty());  // rows are laid out on the next frame
            const QColor background = h.window()->color();
            const auto check = [&](const char* name, QColor ink, double at_least) {
                const double ratio = contrast(ink, background);
                QVERIFY2(ratio >= at_least, qPrintable(QStringLiteral("%1 in theme %2: %3 on %4 is %5:1")
                                                           .arg(name).arg(static_cast<int>(theme))
                                                           .arg(ink.name(), background.name()).arg(ratio, 0, 'f', 2)));
            };
            for (const char* name : {"taskLabel", "taskSchedule", "countText", "saveProblem", "undoDescription"}) {
                const QList<QQuickItem*> all = h.items(name);
                const auto at = std::find_if(all.begin(), all.end(), [](QQuickItem* item) { return shown(item); });
                QVERIFY2(at != all.end(), name);
                QQuickItem* item = *at;
                check(name, item->property("color").value<QColor>(), 4.5);
            }
            check("placeholder", h.item("newTaskInput")->property("placeholderTextColor").value<QColor>(), 3.0);
            h.controller().changeFilter(qml::Filter::Completed);
            QTRY_VERIFY(shown(h.item("emptyMessage")));
            check("emptyMessage", h.item("emptyMessage")->property("color").value<QColor>(), 4.5);
        }
    }

    void drawnTextReachesItsContrast_data() {
        QTest::addColumn<int>("theme");
        const char* names[] = {"light", "dark", "catppuccin-mocha", "ferra"};
        static_assert(std::size(names) == kAllThemes.size());
        for (int theme = 0; theme < static_cast<int>(kAllThemes.size()); ++theme) QTest::newRow(names[theme]) << theme;
    }

    // The muted lines as drawn, at their small sizes, reach 4.5:1 on the
    // background at their strongest pixel, and the placeholders 3:1: a row's
    // summary, the backup hint, the schedule editor's task line and note, and
    // the placeholders of the input and of an empty row editor; the save
    // problem in the danger colour 4.5:1 too.
    void drawnTextReachesItsContrast() {
        QFETCH(int, theme);
        Task weekdays = make_task("交水电费");
        assign_schedule({.kind = ScheduleKind::Weekdays}, weekdays, 2026);
        auto storage = std::make_shared<Storage>();
        storage->loaded = state_with({weekdays, make_task("")});
        storage->next_result = SaveError{SaveError::File, "磁盘已满"};
        auto h = std::make_unique<Harness>(storage);
        QVERIFY(h->open());
        QVERIFY(h->start());
        h->controller().selectTheme(qml::to_qml(kAllThemes[static_cast<std::size_t>(theme)]));
        h->controller().toggleCompletion(0, true);  // a change, whose save fails
        QTRY_VERIFY(shown(h->item("saveProblem")));
        QTRY_VERIFY(shown(h->item("taskSchedule")));  // rows are laid out on the next frame
        h->controller().edit(1);
        QTRY_VERIFY(h->item("taskEditor") != nullptr && h->item("taskEditor")->hasActiveFocus());
        const QColor background = h->window()->color();
        QStringList measured;
        bool legible = true;
        const auto measure = [&](const QImage& image, const QQuickItem* item, double wanted, bool field = false) {
            QVERIFY2(shown(item), qPrintable(item->objectName()));
            const double drawn = field ? drawn_contrast(image, inner(item), background, item)
                                       : drawn_contrast(image, scene_rect(item), background);
            legible = legible && drawn >= wanted;
            measured << QStringLiteral("%1 %2:1 (wanted %3)").arg(item->objectName()).arg(drawn, 0, 'f', 2).arg(wanted);
        };

        QImage image = grab(*h);
        measure(image, h->item("taskSchedule"), 4.5);
        measure(image, h->item("saveProblem"), 4.5);
        measure(image, h->item("newTaskInput"), 3, true);
        measure(image, h->item("taskEditor"), 3, true);

        h->controller().openThemeDialog();
        QTRY_VERIFY(h->controller().backupsListed());
        QTRY_VERIFY(shown(h->item("backupHint")));
        image = grab(*h);
        measure(image, h->item("backupHint"), 4.5);
        h->controller().closeThemeDialog();

        h->controller().edit(0);
        h->controller().openScheduleEditor(0);
        h->controller().scheduleDraft()->choose(qml::ScheduleKind::Monthly);
        h->controller().scheduleDraft()->toggleMonthDay(31);
        QTRY_VERIFY(shown(h->item("scheduleMonthEndNote")));
        image = grab(*h);
        measure(image, h->item("scheduleTask"), 4.5);
        measure(image, h->item("scheduleMonthEndNote"), 4.5);

        QVERIFY2(legible, qPrintable(measured.join(QStringLiteral("; "))));
    }

    // A control reached with Tab shows a ring that reads at 3:1 against the
    // background around it, in every theme: on a plain button, a filled one
    // and a check box. A click moves no focus.
    void focusRingsStandOut() {
        for (const auto theme : kAllThemes) {
            auto h = started_with({make_task("a")});
            QVERIFY(h);
            h->controller().selectTheme(qml::to_qml(theme));
            QTRY_VERIFY(!h->labels().isEmpty());
            const QColor background = h->window()->color();
            // From the input: the two buttons, the filters, the row's pencil and box.
            const std::pair<int, const char*> stops[] = {{3, "filter0"}, {4, "filter1"}, {7, "completedBox"}};
            h->controller().focusNewTask();
            QTRY_COMPARE(h->focused(), h->item("newTaskInput"));
            int pressed = 0;
            for (const auto& [tabs, name] : stops) {
                for (; pressed < tabs; ++pressed) h->press(Qt::Key_Tab);
                QQuickItem* control = h->item(name);
                QTRY_COMPARE(h->focused(), control);
                const QImage image = grab(*h);
                const QRect r = scene_rect(control);
                double best = 1;
                for (int x = r.left() - 4; x < r.left(); ++x) {
                    best = std::max(best, contrast(image.pixelColor(x, r.center().y()), background));
                }
                QVERIFY2(best >= 3, qPrintable(QStringLiteral("%1 in theme %2: %3:1")
                                                   .arg(name).arg(static_cast<int>(theme)).arg(best, 0, 'f', 2)));
            }
            // Clicked, a filter leaves the keyboard where it was.
            h->controller().focusNewTask();
            h->click(h->item("filter1"));
            QTRY_COMPARE(h->controller().filter(), qml::Filter::Active);
            QCOMPARE(h->focused(), h->item("newTaskInput"));
        }
    }

    // Both placeholders show while their field is empty, focused or not.
    void placeholdersShowWhetherFocusedOrNot() {
        auto h = started_with({make_task("")});
        QVERIFY(h);
        QQuickItem* input = h->item("newTaskInput");
        QTRY_VERIFY(!h->labels().isEmpty());  // rows are laid out on the next frame
        h->controller().edit(0);
        QTRY_VERIFY(h->item("taskEditor") != nullptr && h->item("taskEditor")->hasActiveFocus());
        QQuickItem* editor = h->item("taskEditor");
        const QColor background = h->window()->color();

        for (const bool input_focused : {false, true}) {
            if (input_focused) {
                h->click(input);
                QTRY_VERIFY(input->hasActiveFocus());
            }
            const QImage image = grab(*h);
            for (QQuickItem* field : {input, editor}) {
                const QString what = field->objectName() + (field->hasActiveFocus() ? " focused" : " unfocused");
                // The cursor alone is a few dozen pixels; a placeholder hundreds.
                QVERIFY2(ink_pixels(image, inner(field), background, field) > 150, qPrintable(what));
            }
        }
    }

    // Chinese text in a field sits where a label of the same text would: in
    // the middle of the field, level with the label beside it.
    void fieldTextIsVerticallyCentred() {
        auto h = started_with({make_task("交水电费")});
        QVERIFY(h);
        const QColor background = h->window()->color();
        h->type(QStringLiteral("新任务"));
        h->controller().edit(0);
        QTRY_VERIFY(h->item("taskEditor") != nullptr);
        h->click(h->item("themeButton"));  // leaves the list where it is, editor included
        h->click(h->item("themeOkButton"));
        QTRY_VERIFY(shown(h->item("mainScreen")));

        QImage image = grab(*h);
        for (const char* name : {"newTaskInput", "taskEditor"}) {
            QQuickItem* field = h->item(name);
            const QRect text = ink(image, inner(field), background, field);
            QVERIFY2(!text.isNull(), name);
            const double offset = (text.top() + text.bottom()) / 2.0 - scene_rect(field).center().y();
            QVERIFY2(std::abs(offset) <= 1.5, qPrintable(QStringLiteral("%1 text off centre by %2").arg(name).arg(offset)));
        }

        h->controller().openThemeDialog();
        QTRY_VERIFY(shown(h->item("themeDialog")));
        image = grab(*h);
        QQuickItem* label = h->item("themeLabel");
        QVERIFY(label != nullptr);
        const QRect label_ink = ink(image, scene_rect(label), background);
        QQuickItem* field = h->item("themeField");
        const QRect field_ink = ink(image, inner(field), background, field);
        const double offset = (field_ink.top() + field_ink.bottom() - label_ink.top() - label_ink.bottom()) / 2.0;
        QVERIFY2(std::abs(offset) <= 1.0, qPrintable(QStringLiteral("theme field text off its label by %1").arg(offset)));
    }

    void narrowestWindowKeepsRoom_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("buttonsBesideEditor");
        QTest::addColumn<int>("kindsPerLine");
        QTest::addColumn<bool>("filtersBesideCount");
        QTest::newRow("360") << 360 << false << 3 << false;
        QTest::newRow("500") << 500 << true << 6 << true;
    }

    // However narrow the window, a row editor keeps room for ten Chinese
    // characters (its buttons go under it when they would take that room)
    // and each schedule kind, 不重复 the longest, keeps space on both sides of
    // its name; the count line is never broken inside a word (the filters go
    // under it instead); at the usual width the buttons stay beside the
    // editor, the filters beside the count and the kinds on one line.
    void narrowestWindowKeepsRoom() {
        QFETCH(int, width);
        QFETCH(bool, buttonsBesideEditor);
        QFETCH(int, kindsPerLine);
        QFETCH(bool, filtersBesideCount);
        auto h = started_with({make_task("交水电费"), make_task("b")});
        QVERIFY(h);
        h->window()->resize(width, 640);
        QTRY_COMPARE(h->window()->width(), width);
        QTRY_VERIFY(!h->labels().isEmpty());
        settle(h->window());
        QQuickItem* count = h->item("countText");
        QCOMPARE(count->property("lineCount").toInt(), 1);
        const QRect count_rect = scene_rect(count);
        for (int i = 0; i < 3; ++i) {
            const QRect filter = scene_rect(h->item(QStringLiteral("filter%1").arg(i)));
            QVERIFY2(!filter.intersects(count_rect) && filter.right() < width, qPrintable(QString::number(i)));
            const bool beside = std::abs(filter.center().y() - count_rect.center().y()) <= 2;
            QVERIFY2(beside == filtersBesideCount, qPrintable(QString::number(i)));
        }

        h->controller().edit(0);
        QTRY_VERIFY(h->item("taskEditor") != nullptr);
        settle(h->window());

        QQuickItem* editor = h->item("taskEditor");
        const qreal room = editor->width() - editor->property("leftPadding").toReal() -
                           editor->property("rightPadding").toReal();
        QVERIFY2(room >= 10 * 16, qPrintable(QStringLiteral("room for %1 px of text").arg(room)));
        const QRect field = scene_rect(editor);
        const QRect schedule = scene_rect(h->item("scheduleButton"));
        for (const char* name : {"upButton", "downButton", "deleteButton", "confirmButton"}) {
            const QRect button = scene_rect(h->item(name));
            QVERIFY2(!button.intersects(field) && !button.intersects(schedule), name);
            QVERIFY2(button.right() < width, name);
            const bool beside = std::abs(button.center().y() - field.center().y()) <= 2;
            QVERIFY2(beside == buttonsBesideEditor, name);
        }

        h->controller().openScheduleEditor(0);
        QTRY_VERIFY(shown(h->item("scheduleKinds")));
        settle(h->window());
        const int first_line = scene_rect(h->item("scheduleKind0")).top();
        int on_first_line = 0;
        for (int i = 0; i < 6; ++i) {
            QQuickItem* kind = h->item(QStringLiteral("scheduleKind%1").arg(i));
            QVERIFY(kind != nullptr);
            const QQuickItem* name = kind->property("contentItem").value<QQuickItem*>();
            const qreal space = (kind->width() - name->implicitWidth()) / 2;
            QVERIFY2(space >= 8, qPrintable(QStringLiteral("%1: %2 px either side").arg(name->property("text").toString()).arg(space)));
            QVERIFY2(scene_rect(kind).right() < width, qPrintable(QString::number(i)));
            if (scene_rect(kind).top() == first_line) ++on_first_line;
        }
        QCOMPARE(on_first_line, kindsPerLine);
    }

    void sizesAndGaps() {
        auto h = started_with({make_task("交水电费"), make_task("b")});
        QVERIFY(h);
        h->controller().edit(0);
        QTRY_VERIFY(h->item("confirmButton") != nullptr);

        struct Width {
            const char* name;
            qreal width;
        };
        // Icons take a 20-wide cell; labels their text; then the padding.
        const Width widths[] = {
            {"donationButton", 40}, {"themeButton", 40}, {"editButton", 40},  {"deleteButton", 40},
            {"confirmButton", 52},  {"upButton", 20},    {"downButton", 20}, {"filter0", 80},
            {"filter1", 48},        {"filter2", 64},
        };
        QImage image = grab(*h);
        for (const auto& w : widths) {
            QQuickItem* item = h->item(w.name);
            QVERIFY2(item != nullptr, w.name);
            QVERIFY2(item->width() == w.width, qPrintable(QStringLiteral("%1 is %2 wide").arg(w.name).arg(item->width())));
            // Its glyph or label is drawn.
            const QRect r = scene_rect(item);
            QVERIFY2(!ink(image, r.adjusted(2, 2, -2, -2), image.pixelColor(r.center().x(), r.top() + 2)).isNull(), w.name);
        }

        // The check box keeps its own spacing beside the row's.
        QQuickItem* edit = h->item("editButton");
        QQuickItem* box = h->item("completedBox");
        QCOMPARE(scene_rect(box).left() - scene_rect(edit).right() - 1, 12);

        // Text starts at the field's padding: 10 in the editor, 5 in the theme field.
        const QColor background = h->window()->color();
        QQuickItem* editor = h->item("taskEditor");
        const int editor_start = ink(image, inner(editor), background, editor).left() - scene_rect(editor).left();
        QVERIFY2(editor_start >= 10 && editor_start <= 12, qPrintable(QString::number(editor_start)));

        h->controller().openThemeDialog();
        QTRY_VERIFY(shown(h->item("themeDialog")));
        image = grab(*h);
        QQuickItem* field = h->item("themeField");
        const int field_start = ink(image, inner(field), background, field).left() - scene_rect(field).left();
        QVERIFY2(field_start >= 5 && field_start <= 7, qPrintable(QString::number(field_start)));
        QCOMPARE(field->width(), 120.0);

        // The settings row spans the panel: its label starts at the panel's padding.
        QQuickItem* row = h->item("themeSettingsRow");
        QVERIFY(row != nullptr);
        QCOMPARE(scene_rect(row).left(), 20);
        QCOMPARE(row->width(), h->window()->width() - 40.0);
        QCOMPARE(scene_rect(h->item("themeLabel")).left(), 20);
    }
};

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    prepare_application();  // the icon font and default text size, as the program does
    AppearanceTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "appearance_test.moc"
