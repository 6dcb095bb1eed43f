// The QR code view: encoding limits, the integer-scale arithmetic, the
// painted pixels, and a round trip through a real QR decoder.
#include "ui/WFQRCodeView.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The image has one pixel per point of the view, so tests can compare pixel positions with the
// view's own geometry directly.
QImage render(WFQRView &view) {
    QImage image(view.size(), QImage::Format_RGB32);
    image.fill(Qt::red); // anything left red was not painted by the view
    view.render(&image);
    return image;
}

// Red left over from render fails here too, so this also proves that the view painted its whole
// area.
bool allWhite(const QImage &image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != qRgb(255, 255, 255))
                return false;
    return true;
}

// Decodes the PNG with zbarimg; -Sbinary keeps UTF-8 from being read as
// Shift-JIS, --nodbus keeps it off the system bus.
QByteArray decode(const QString &zbarimg, const QString &png) {
    QProcess p;
    p.start(zbarimg, {QStringLiteral("--nodbus"), QStringLiteral("--raw"), QStringLiteral("-q"),
                      QStringLiteral("-Sbinary"), png});
    // A timeout or a failed start returns a text that matches no test row, so the caller's
    // comparison fails and shows the reason.
    if (!p.waitForFinished(30000))
        return QByteArray("(zbarimg timed out)");
    // Returned untrimmed, because the caller compares the whole output with the original text.
    return p.readAllStandardOutput();
}

} // namespace

class TestQRCodeView : public QObject {
    Q_OBJECT
private slots:
    void nullTextKeepsNothing();
    void emptyTextIsVersionOne();
    void byteModeLimit();
    void replacingText();
    void geometry_data();
    void geometry();
    void paintsModulesAtIntegerScale();
    void narrowViewStillScaleOne();
    void decodesBack_data();
    void decodesBack();
};

void TestQRCodeView::nullTextKeepsNothing() {
    WFQRView view;
    view.resize(120, 120);
    QCOMPARE(view.symbolSize(), 0);
    QVERIFY(allWhite(render(view)));
    view.setText(QString());
    QCOMPARE(view.symbolSize(), 0);
    // Asking for a module while there is no symbol must answer false.
    QVERIFY(!view.module(0, 0));
    QVERIFY(allWhite(render(view)));
}

void TestQRCodeView::emptyTextIsVersionOne() {
    WFQRView view;
    view.setText(QLatin1String(""));
    // A symbol's side is 17 + 4 × version, so 21 modules means version 1.
    QCOMPARE(view.symbolSize(), 21);
    // The top-left finder pattern's corner is always dark.
    QVERIFY(view.module(0, 0));
}

void TestQRCodeView::byteModeLimit() {
    WFQRView view;
    view.resize(244, 244);
    // Lower-case letters force byte mode: 858 bytes is the most version 20
    // holds at level low.
    view.setText(QString(858, QLatin1Char('a')));
    // Version 20: 17 + 4 × 20 = 97.
    QCOMPARE(view.symbolSize(), 97);
    QVERIFY(!allWhite(render(view)));
    // One byte too many drops the symbol altogether: the text is not cut short, and the previous
    // symbol does not stay on screen.
    view.setText(QString(859, QLatin1Char('a')));
    QCOMPARE(view.symbolSize(), 0);
    QVERIFY(allWhite(render(view)));
}

void TestQRCodeView::replacingText() {
    WFQRView view;
    view.setText(QString(40, QLatin1Char('x')));
    // Forty bytes need version 3 (29 modules). The shorter text then goes back to version 1, so
    // the size follows the current text and does not only grow.
    QCOMPARE(view.symbolSize(), 29);
    view.setText(QStringLiteral("short"));
    QCOMPARE(view.symbolSize(), 21);
    view.setText(QString());
    QCOMPARE(view.symbolSize(), 0);
}

// The rows follow scale = width / (n + 8), rounded down but at least 1, and offset = (width - n ×
// scale) / 2, cut toward zero. The 8 is the quiet zone of four modules on each side. For 200 and
// 29: 200 / 37 gives 5, and (200 - 145) / 2 gives 27.
void TestQRCodeView::geometry_data() {
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("offset");
    QTest::newRow("200 wide, version 3") << 200.0 << 29 << 5 << 27;
    QTest::newRow("sheet size, version 1") << 244.0 << 21 << 8 << 38;
    QTest::newRow("exactly n + 8") << 37.0 << 29 << 1 << 4;
    QTest::newRow("fractional width truncates") << 200.9 << 29 << 5 << 27;
    // Here (20 - 21) / 2 is -0.5, which is cut to 0 and not rounded down to -1.
    QTest::newRow("narrower than n + 8") << 20.0 << 21 << 1 << 0;
    QTest::newRow("narrower than the symbol") << 10.0 << 21 << 1 << -5;
    QTest::newRow("largest symbol") << 244.0 << 97 << 2 << 25;
}

void TestQRCodeView::geometry() {
    QFETCH(double, width);
    QFETCH(int, n);
    // No row expects -1, so an output that geometry leaves unwritten fails the comparison.
    int scale = -1;
    int offset = -1;
    WFQRView::geometry(width, n, &scale, &offset);
    // QTEST looks up the expected value in the column of that name, so scale and offset need no
    // QFETCH.
    QTEST(scale, "scale");
    QTEST(offset, "offset");
}

void TestQRCodeView::paintsModulesAtIntegerScale() {
    WFQRView view;
    view.resize(200, 200);
    view.setText(QString(40, QLatin1Char('x')));
    QCOMPARE(view.symbolSize(), 29);
    const QImage image = render(view);
    // These match the first geometry row. The symbol covers pixels 27 to 171, which leaves 27
    // white on the left and top and 28 on the right and bottom.
    const int scale = 5;
    const int offset = 27;
    // Every pixel outside the symbol is white; every pixel inside is black
    // exactly when its module is dark.
    for (int py = 0; py < 200; ++py) {
        for (int px = 0; px < 200; ++px) {
            const int mx = px - offset;
            const int my = py - offset;
            bool dark = false;
            // The sign has to be tested before dividing: -3 / 5 is 0 in C++, so margin pixels
            // would otherwise be taken for module 0.
            if (mx >= 0 && my >= 0 && mx < 29 * scale && my < 29 * scale)
                dark = view.module(mx / scale, my / scale);
            const QRgb want = dark ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
            // QFAIL leaves the test at the first wrong pixel and names its position.
            if (image.pixel(px, py) != want)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2").arg(px).arg(py)));
        }
    }
}

void TestQRCodeView::narrowViewStillScaleOne() {
    WFQRView view;
    view.resize(15, 15);
    view.setText(QStringLiteral("x"));
    QCOMPARE(view.symbolSize(), 21);
    // Offset (15 - 21) / 2 = -3: module (3, 3) lands on pixel (0, 0), and the
    // symbol overflows the view rather than shrinking below one point.
    const QImage image = render(view);
    // Modules 3 to 17 of the 21 are visible in each direction.
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 15; ++x)
            QCOMPARE(image.pixel(x, y) == qRgb(0, 0, 0), view.module(x + 3, y + 3));
}

void TestQRCodeView::decodesBack_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("side");
    QTest::newRow("authorization address")
        << QStringLiteral("https://www.dropbox.com/oauth2/authorize?client_id=abcdefghijklmno"
                          "&response_type=code&code_challenge="
                          "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"
                          "&code_challenge_method=S256&token_access_type=offline")
        << 244;
    QTest::newRow("hand-off page address")
        << QStringLiteral("http://127.0.0.1:48123/0123456789abcdef0123456789abcdef") << 244;
    QTest::newRow("non-ASCII text") << QStringLiteral("\u00e4 \u00e9 \u65e5\u672c") << 244;
    // The wider view gives 97 modules a scale of 500 / 105 = 4, where 244 would give only 2.
    QTest::newRow("largest version") << QString(858, QLatin1Char('q')) << 500;
}

void TestQRCodeView::decodesBack() {
    QFETCH(QString, text);
    QFETCH(int, side);
    const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    // Without the decoder, rows are skipped and not failed.
    if (zbarimg.isEmpty())
        QSKIP("zbarimg is not installed");
    WFQRView view;
    view.resize(side, side);
    view.setText(text);
    // Text that did not fit would leave a white image; checking here separates that from a
    // decoding failure.
    QVERIFY(view.symbolSize() > 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("qr.png"));
    // PNG is lossless, so the decoder sees exactly the pixels the view painted.
    QVERIFY(render(view).save(png, "PNG"));
    QCOMPARE(QString::fromUtf8(decode(zbarimg, png)), text);
}

QTEST_MAIN(TestQRCodeView)
#include "tst_qrcodeview.moc"
