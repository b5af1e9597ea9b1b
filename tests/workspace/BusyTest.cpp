// Busy and ready as the status bar, the cursor, the lamps and the remote controls show them.

#include "tests/workspace/WindowTestSupport.h"
#include "workspace/window/FTPMain.h"

#include <QAction>
#include <QLabel>
#include <QToolButton>

#include <QtTest>
#include <algorithm>

class BusyTest : public QObject {
    Q_OBJECT
private slots:
    void init() { Settings = std::make_unique<TTestSettings>(); }
    void cleanup() {
        while (QApplication::overrideCursor())
            QApplication::restoreOverrideCursor();
        Settings.reset();
    }
    void lampsShowNothingBeforeTheFirstCall();
    void states_data();
    void states();
    void abortarLooksAsItActs();

private:
    std::unique_ptr<TTestSettings> Settings;
};

void BusyTest::lampsShowNothingBeforeTheFirstCall() {
    TFormMain form;
    QVERIFY(form.Image1->pixmap().isNull());
    QVERIFY(form.Image2->pixmap().isNull());
    QCOMPARE(form.StatusPanels[0]->text(), QStringLiteral("Preparado"));
    QVERIFY(!form.Abortar->isEnabled());
}

void BusyTest::states_data() {
    QTest::addColumn<int>("endBusyCalls");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("panelText");
    QTest::addColumn<bool>("connected");
    QTest::newRow("two BeginBusy") << 0 << true << "Listando" << true;
    QTest::newRow("two BeginBusy and one EndBusy") << 1 << false << "Preparado" << true;
    QTest::newRow("ended without a session") << 1 << false << "Preparado" << false;
}

void BusyTest::states() {
    QFETCH(int, endBusyCalls);
    QFETCH(bool, busy);
    QFETCH(QString, panelText);
    QFETCH(bool, connected);

    TFormMain form;
    form.Connected = connected;
    form.BeginBusy(QStringLiteral("Conectando"));
    form.BeginBusy(QStringLiteral("Listando"));
    for (int i = 0; i < endBusyCalls; ++i)
        form.EndBusy();

    QCOMPARE(form.StatusPanels[0]->text(), panelText);
    if (busy) {
        QVERIFY(QApplication::overrideCursor());
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    } else {
        QVERIFY(!QApplication::overrideCursor()); // no nesting: one EndBusy is enough
    }
    QCOMPARE(form.Abortar->isEnabled(), busy);
    for (QAction* control : {form.SubirR, form.IraR, form.NuevaCarpetaR, form.Nuevacarpeta4,
                             form.ActualizarR, form.Actualizar4})
        QVERIFY2(control->isEnabled() == (!busy && connected), qPrintable(control->objectName()));
    const QImage left = form.Image1->pixmap().toImage();
    const QImage right = form.Image2->pixmap().toImage();
    QCOMPARE(left, form.ImageList6.Pixmap(busy ? 0 : 1).toImage());  // grey : green
    QCOMPARE(right, form.ImageList6.Pixmap(busy ? 2 : 0).toImage()); // red : grey
    QVERIFY(left != right);
}

namespace {

// Pixels of the button a user would call coloured: clearly saturated and not faint.
int ColouredPixels(QWidget* button) {
    const QImage image = button->grab().toImage();
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.hsvSaturation() > 80 && pixel.value() > 60)
                ++coloured;
        }
    return coloured;
}

// The darkest pixel of the button: a disabled picture is faint all over, outline included.
int DarkestValue(QWidget* button) {
    const QImage image = button->grab().toImage();
    int darkest = 255;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            darkest = std::min(darkest, image.pixelColor(x, y).value());
    return darkest;
}

} // namespace

// "Abortar" is offered only while something runs, and only then does its red stop sign show: a
// disabled button has no colour left that would call for a click, at start, after the busy
// state and with no connection.
void BusyTest::abortarLooksAsItActs() {
    TFormMain form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QToolButton* button = form.ButtonOf(form.Abortar);
    QVERIFY(button);
    QVERIFY(!button->isEnabled());
    QCOMPARE(ColouredPixels(button), 0);
    QVERIFY2(DarkestValue(button) > 160, qPrintable(QString::number(DarkestValue(button))));

    form.BeginBusy(QStringLiteral("Listando"));
    QTRY_VERIFY(button->isEnabled());
    QTRY_VERIFY(ColouredPixels(button) > 40);

    form.EndBusy();
    QTRY_VERIFY(!button->isEnabled());
    QTRY_COMPARE(ColouredPixels(button), 0);
    QVERIFY(!form.Connected);
}

QTEST_MAIN(BusyTest)
#include "BusyTest.moc"
