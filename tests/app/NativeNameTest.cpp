#include <QTest>
#include <array>

#include "NativeName.h"

namespace tavrelin {

class NativeNameTest : public QObject {
  Q_OBJECT

 private slots:
  void RoundTrip_data() {
    QTest::addColumn<QByteArray>("Bytes");
    QTest::addColumn<QString>("Name");
    QTest::newRow("ASCII with blank and quote") << QByteArray("a b\"c.txt") << "a b\"c.txt";
    QTest::newRow("UTF-8") << QByteArray("\xC3\xA4\xE2\x82\xAC\xF0\x9F\x94\x91")
                           << QString::fromUtf16(u"\u00E4\u20AC\U0001F511");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9") << QString::fromUtf16(u"caf\xDCE9");
    QTest::newRow("stray bytes") << QByteArray("\xFF\xFE\x80")
                                 << QString::fromUtf16(u"\xDCFF\xDCFE\xDC80");
    QTest::newRow("truncated sequence")
        << QByteArray("\xE2\x82x") << QString::fromUtf16(u"\xDCE2\xDC82x");
    QTest::newRow("overlong") << QByteArray("\xC0\xAF") << QString::fromUtf16(u"\xDCC0\xDCAF");
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << QString::fromUtf16(u"\xDCED\xDCA0\xDC80");
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QString::fromUtf16(u"\xDCF4\xDC90\xDC80\xDC80");
    QTest::newRow("valid pair, then a stray byte")
        << QByteArray("\xF0\x9F\x94\x91\xB1") << QString::fromUtf16(u"\U0001F511\xDCB1");
  }

  void RoundTrip() {
    QFETCH(QByteArray, Bytes);
    QFETCH(QString, Name);
    QCOMPARE(DecodeNativeName(Bytes), Name);
    QCOMPARE(EncodeNativeName(Name), Bytes);
  }

  void EveryByteSurvives() {
    QByteArray All;
    for (int b = 1; b < 256; ++b) All.append(static_cast<char>(b));
    QCOMPARE(EncodeNativeName(DecodeNativeName(All)), All);
  }

  void ArgumentsAfterTheProgramName() {
    const std::array<const char*, 6> Argv = {"tavrelin", "a b.txt", "", "\"q\"", "\xE9", "\t"};
    QCOMPARE(ArgumentsFromArgv(static_cast<int>(Argv.size()), Argv.data()),
             (QStringList{"a b.txt", "\"q\"", QString::fromUtf16(u"\xDCE9"), "\t"}));
    QCOMPARE(ArgumentsFromArgv(1, Argv.data()), QStringList());
  }
};

}  // namespace tavrelin

QTEST_APPLESS_MAIN(tavrelin::NativeNameTest)
#include "NativeNameTest.moc"
