// File icons from the installed icon theme: files of different kinds look different, files of
// one kind share one icon, and the shortcut that spares most database look-ups never changes
// a file's type.

#include "platform/FileIcons.h"

#include <QtTest>

class FileIconsTest : public QObject {
    Q_OBJECT
private slots:
    void kindsLookDifferent() {
        TFileIcons icons;
        const QStringList names = {"notas.txt", "foto.png", "copia.zip", "informe.pdf"};
        QSet<QString> keys;
        for (const QString& name : names) {
            const TFileIcon icon = icons.For(name);
            QVERIFY2(!icon.Icon.isNull(), qPrintable(name + " has no theme icon"));
            QVERIFY2(!icon.Icon.pixmap(16, 16).isNull(), qPrintable(name));
            keys.insert(icon.Key);
        }
        QCOMPARE(keys.size(), names.size());
        QVERIFY(icons.For("notas.txt").Text);
        QVERIFY(!icons.For("foto.png").Text);
    }

    void oneKindOneKey() {
        TFileIcons icons;
        QCOMPARE(icons.For("a.txt").Key, icons.For("B.TXT").Key);
        QCOMPARE(icons.For("uno.jpg").Key, icons.For("dos.jpeg").Key);
        QVERIFY(!icons.For("sin-extension").Key.isEmpty());
    }

    void typesAsTheDatabaseGivesThem_data() {
        QTest::addColumn<QString>("seen");  // looked up first, with the same ending
        QTest::addColumn<QString>("asked"); // must still get its own type
        QTest::newRow("whole name") << "x.txt"
                                    << "CMakeLists.txt";
        QTest::newRow("name prefix") << "x.am"
                                     << "Makefile.am";
        QTest::newRow("double suffix") << "x.gz"
                                       << "copia.tar.gz";
        QTest::newRow("letter case") << "x.c"
                                     << "programa.C";
        QTest::newRow("backup") << "x.txt"
                                << "notas.txt~";
        QTest::newRow("no dot") << "LEAME"
                                << "README";
        QTest::newRow("digits") << "x.vdr"
                                << "001.vdr";
        QTest::newRow("library") << "x.1"
                                 << "libz.so.1";
        QTest::newRow("dotless backup") << "carta"
                                        << "carta~";
    }

    void typesAsTheDatabaseGivesThem() {
        QFETCH(QString, seen);
        QFETCH(QString, asked);
        TFileIcons icons;
        icons.For(seen);
        const QString expected =
            QMimeDatabase().mimeTypeForFile(asked, QMimeDatabase::MatchExtension).name();
        QCOMPARE(icons.For(asked).Type, expected);
        QCOMPARE(icons.For(asked).Type, expected); // once more, from what was kept
    }
};

QTEST_MAIN(FileIconsTest)
#include "FileIconsTest.moc"
