// What a person sees, read from the rendered window: the ink on filled
// buttons, placeholders, where text sits inside its field, and the sizes and
// gaps of the controls.

#include <QImage>

#include <algorithm>
#include <cmath>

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

// Black or white, whichever has the higher contrast ratio on `fill`.
QColor readable_on(QColor fill) {
    const double l = luminance(fill);
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

}  // namespace

class AppearanceTest : public QObject {
    Q_OBJECT

private slots:
    // The label or glyph on a primary or danger button is drawn in the more
    // readable of black and white on that fill, in every theme.
    void filledButtonsCarryReadableInk() {
        for (int theme = 0; theme < 4; ++theme) {
            auto h = started_with({make_task("交水电费"), make_task("b")});
            QVERIFY(h);
            h->controller().selectTheme(theme);
            h->controller().edit(0);
            QTRY_VERIFY(h->item("deleteButton") != nullptr);
            const QImage image = grab(*h);
            for (const char* name : {"deleteButton", "confirmButton", "filter0"}) {
                const QString what = QStringLiteral("%1 in theme %2").arg(name).arg(theme);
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

};

QTEST_MAIN(AppearanceTest)
#include "appearance_test.moc"
