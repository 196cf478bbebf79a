#include <QTest>

#include "SplitCommandLine.h"

namespace tavrelin {

class SplitCommandLineTest : public QObject {
  Q_OBJECT

 private slots:
  void Grammar_data() {
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Arguments");
    const QStringList None;
    QTest::newRow("empty") << "" << None;
    QTest::newRow("only separators") << " \t  \t" << None;
    QTest::newRow("only an empty quote pair") << "\"\"" << None;
    QTest::newRow("runs of blanks and tabs") << "  a \t b" << QStringList{"a", "b"};
    QTest::newRow("quoted blank in a path")
        << "\"C:\\My Files\\x.txt\" y" << QStringList{"C:\\My Files\\x.txt", "y"};
    QTest::newRow("trailing blank gives a last empty argument")
        << "a b " << QStringList{"a", "b", ""};
    QTest::newRow("trailing separators count once") << "a\t \t" << QStringList{"a", ""};
    QTest::newRow("quotes inside a word") << "ab\"c d\"e" << QStringList{"abc de"};
    QTest::newRow("unbalanced quote runs to the end") << "\"a b " << QStringList{"a b "};
    QTest::newRow("empty quote pair between words") << "a \"\" b" << QStringList{"a", "b"};
    QTest::newRow("empty quote pair after a word") << "x\"\"" << QStringList{"x"};
    QTest::newRow("quoted blank alone") << "\" \"" << QStringList{" "};
    QTest::newRow("backslash is no escape") << "a\\\"b c\"" << QStringList{"a\\b c"};
    QTest::newRow("only blank and tab separate")
        << QString::fromUtf16(u"a\nb\u00A0c\rd")
        << QStringList{QString::fromUtf16(u"a\nb\u00A0c\rd")};
    QTest::newRow("duplicates are kept") << "b a b" << QStringList{"b", "a", "b"};
    QTest::newRow("non-ASCII letters")
        << QString::fromUtf16(u"\u00FC\u00DF \"\u20AC x\"")
        << QStringList{QString::fromUtf16(u"\u00FC\u00DF"), QString::fromUtf16(u"\u20AC x")};
  }

  void Grammar() {
    QFETCH(QString, Text);
    QFETCH(QStringList, Arguments);
    QCOMPARE(SplitCommandLine(Text), Arguments);
  }
};

}  // namespace tavrelin

QTEST_APPLESS_MAIN(tavrelin::SplitCommandLineTest)
#include "SplitCommandLineTest.moc"
