// corvane-publish signing: keygen, metadata --sign with the pins of every
// document, and check --metadata finding what a launcher would refuse.

#include "publishtool.h"

#include "launcher/documents/envelopecheck.h"
#include "launcher/documents/launcherconfigurationreader.h"
#include "launcher/documents/package.h"
#include "launcher/documents/packagebuild.h"
#include "launcher/documents/signedenvelope.h"
#include "launcher/documents/trustedkeys.h"
#include "shared/ed25519privatekey.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using namespace velmar::launcher;

namespace {

using TEdit = std::function<void(const QString& sWww)>;

QStringList metadataArguments(const QString& sWww, const QStringList& lExtra)
{
    return QStringList{"metadata", "--out", sWww + "/launcher/qlxmetadata.json", "--launcher-url", "../self/package.json",
                       "--launcher-assets-url", "../self/assets.json", "--package", "Live", "--directory", "live", "--url",
                       "../live/package.json", "--assets-url", "../live/assets.json"}
           + lExtra;
}

} // namespace

Q_DECLARE_METATYPE(TEdit)

class tst_PublishSigning : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void keyPair();
    void signedMetadata();
    void checkFindsWhatLaunchersRefuse_data();
    void checkFindsWhatLaunchersRefuse();
    void wrongCommandLines_data();
    void wrongCommandLines();

private:
    QString www(const QString& sRelative = QString()) const
    {
        return m_pDir->filePath(sRelative.isEmpty() ? QStringLiteral("www") : QStringLiteral("www/") + sRelative);
    }
    QString m_sKeyFile;
    QString m_sPublicKey;
    QTemporaryDir m_oKeys;
    QTemporaryDir m_oPublished;
    std::unique_ptr<QTemporaryDir> m_pDir;
};

// A client with assets and the launcher's own package, published once; each test signs a copy.
void tst_PublishSigning::initTestCase()
{
    QTemporaryDir oSource;
    QVERIFY(writeTestFile(oSource.filePath(QStringLiteral("bin/client")), "client", true));
    QVERIFY(writeTestFile(oSource.filePath(QStringLiteral("Data/world.dat")), noiseBytes(200000, 3)));
    for (const char* pFolder : {"live", "self"}) {
        const TToolRun oBuild = runPublish({"build", "--source", oSource.path(), "--out", m_oPublished.filePath(pFolder),
                                            "--version", "1", "--executable", "bin/client", "--assets", "Data",
                                            "--asset-version", "7", "--method", "deflate"});
        QVERIFY2(oBuild.nExitCode == 0, qPrintable(oBuild.describe()));
    }
    m_sKeyFile = m_oKeys.filePath(QStringLiteral("signing.key"));
    const TToolRun oKeygen = runPublish({"keygen", m_sKeyFile});
    QVERIFY2(oKeygen.nExitCode == 0, qPrintable(oKeygen.describe()));
    m_sPublicKey = oKeygen.sOut.trimmed();
}

void tst_PublishSigning::init()
{
    m_pDir = std::make_unique<QTemporaryDir>();
    QVERIFY(QProcess::execute(QStringLiteral("cp"), {"-a", m_oPublished.path(), www()}) == 0);
    QVERIFY(QDir().mkpath(www("launcher")));
}

void tst_PublishSigning::keyPair()
{
    QVERIFY2(shared::TEd25519PublicKey::fromText(m_sPublicKey), qPrintable(m_sPublicKey));
    struct stat oStatus {};
    QCOMPARE(::stat(QFile::encodeName(m_sKeyFile).constData(), &oStatus), 0);
    QCOMPARE(oStatus.st_mode & 0777, mode_t(0600));
    const QByteArray aKey = readTestFile(m_sKeyFile);
    QVERIFY(aKey.startsWith("-----BEGIN PRIVATE KEY-----"));
    const TToolRun oPublic = runPublish({"public-key", m_sKeyFile});
    QCOMPARE(oPublic.sOut.trimmed(), m_sPublicKey);

    // An existing key is never replaced, nor is what a link points at.
    const TToolRun oAgain = runPublish({"keygen", m_sKeyFile});
    QVERIFY2(oAgain.nExitCode == 1 && oAgain.sErr.contains(QStringLiteral("exists already")), qPrintable(oAgain.describe()));
    QCOMPARE(readTestFile(m_sKeyFile), aKey);
    const QString sLink = m_pDir->filePath(QStringLiteral("link.key"));
    QVERIFY(QFile::link(m_pDir->filePath(QStringLiteral("nowhere")), sLink));
    QCOMPARE(runPublish({"keygen", sLink}).nExitCode, 1);
    QVERIFY(!QFileInfo::exists(m_pDir->filePath(QStringLiteral("nowhere"))));
}

void tst_PublishSigning::signedMetadata()
{
    const QString sMetadata = www("launcher/qlxmetadata.json");
    const qint64 nBefore = QDateTime::currentSecsSinceEpoch();
    CORVANE_VERIFY_EXIT(runPublish(metadataArguments(www(), {"--sign", m_sKeyFile, "--expires", "2"})), 0);

    TTrustedKeys oKeys;
    oKeys.add(m_sPublicKey);
    const TEnvelopeCheck oCheck(readTestFile(sMetadata + ".signed"), oKeys, 0, QDateTime::currentSecsSinceEpoch());
    QVERIFY2(oCheck.isCurrent(), qPrintable(oCheck.reason()));
    const TSignedEnvelope& oEnvelope = *oCheck.envelope();
    QCOMPARE(oEnvelope.payload(), readTestFile(sMetadata));
    QVERIFY(oEnvelope.serial() >= quint64(nBefore));
    QCOMPARE(oEnvelope.expiresAt() - oEnvelope.issuedAt(), qint64(2 * 24 * 60 * 60));
    // Every document of every build is pinned, the launcher's own too.
    const TLauncherConfigurationReader oReader(oEnvelope.payload(), QUrl::fromLocalFile(www("launcher/")));
    for (const auto& pPackage : {oReader.launcherPackage(), oReader.packages().front()}) {
        const TPackageBuild* pBuild = pPackage->platformBuild();
        QVERIFY(pBuild);
        QCOMPARE(pBuild->packagePin().mismatch(readTestFile(pBuild->packageConfigurationUrl().toLocalFile())), QString());
        QCOMPARE(pBuild->assetPin().mismatch(readTestFile(pBuild->assetConfigurationUrl().toLocalFile())), QString());
    }

    // Sound, but due soon.
    const TToolRun oCheckRun = runPublish({"check", "--metadata", sMetadata, "--trusted-key", m_sPublicKey});
    QVERIFY2(oCheckRun.nExitCode == 0 && oCheckRun.sErr.contains(QStringLiteral("Warning:"))
                 && oCheckRun.sErr.contains(QStringLiteral("sign the metadata again")),
             qPrintable(oCheckRun.describe()));

    // Signed again within the same second: the serial still grows; a month ahead draws no warning.
    QCOMPARE(runPublish(metadataArguments(www(), {"--sign", m_sKeyFile})).nExitCode, 0);
    const auto oAgain = TSignedEnvelope::read(readTestFile(sMetadata + ".signed"));
    QVERIFY(oAgain && oAgain->serial() > oEnvelope.serial());
    QCOMPARE(oAgain->expiresAt() - oAgain->issuedAt(), qint64(30 * 24 * 60 * 60));
    const TToolRun oQuiet = runPublish({"check", "--metadata", sMetadata, "--trusted-key", m_sPublicKey});
    QVERIFY2(oQuiet.nExitCode == 0 && oQuiet.sErr.isEmpty(), qPrintable(oQuiet.describe()));

    // Unsigned metadata written over it says that launchers with keys still read the old envelope.
    const TToolRun oUnsigned = runPublish(metadataArguments(www(), {}));
    QVERIFY2(oUnsigned.nExitCode == 0 && oUnsigned.sErr.contains(QStringLiteral("still holds earlier signed metadata")),
             qPrintable(oUnsigned.describe()));
    QVERIFY(!readTestFile(sMetadata).contains("packagehash"));
}

void tst_PublishSigning::checkFindsWhatLaunchersRefuse_data()
{
    QTest::addColumn<TEdit>("fnEdit");
    QTest::addColumn<QString>("sProblem");
    const auto append = [](const char* pFile, const QByteArray& aBytes) {
        return TEdit([=](const QString& sWww) {
            QVERIFY(writeTestFile(sWww + '/' + pFile, readTestFile(sWww + '/' + pFile) + aBytes));
        });
    };
    // Sealed with the key in the file, as the tool would, but with other times.
    const auto reseal = [this](qint64 nIssuedAt, qint64 nExpiresAt) {
        return TEdit([=](const QString& sWww) {
            const QString sEnvelope = sWww + "/launcher/qlxmetadata.json.signed";
            const auto oEnvelope = TSignedEnvelope::read(readTestFile(sEnvelope));
            QVERIFY(writeTestFile(sEnvelope, TSignedEnvelope::seal(oEnvelope->payload(), oEnvelope->serial(), nIssuedAt, nExpiresAt,
                                                                   shared::TEd25519PrivateKey::fromPem(readTestFile(m_sKeyFile)))));
        });
    };
    const qint64 nNow = QDateTime::currentSecsSinceEpoch();
    QTest::newRow("package document changed") << append("live/package.json", " ")
                                               << "package 'Live': '../live/package.json': document does not match its pin";
    QTest::newRow("asset document changed") << append("self/assets.json", "\n")
                                            << "the launcher's package: '../self/assets.json': document does not match its pin";
    QTest::newRow("a chunk file gone") << TEdit([](const QString& sWww) {
        QDirIterator oChunk(sWww + "/live/chunks", QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(QFile::remove(oChunk.next()));
    }) << "the chunk file is missing or unreadable";
    QTest::newRow("plain copy differs") << append("launcher/qlxmetadata.json", " ") << "launchers without keys read other metadata";
    QTest::newRow("signature cut short") << TEdit([](const QString& sWww) {
        const QString sEnvelope = sWww + "/launcher/qlxmetadata.json.signed";
        QVERIFY(writeTestFile(sEnvelope, readTestFile(sEnvelope).chopped(10)));
    }) << "bad signature";
    QTest::newRow("expired") << reseal(nNow - 10 * 24 * 3600, nNow - 3600) << "expired on";
    QTest::newRow("issued in the future") << reseal(nNow + 5 * 24 * 3600, nNow + 9 * 24 * 3600) << "check the system clock";
}

void tst_PublishSigning::checkFindsWhatLaunchersRefuse()
{
    QFETCH(TEdit, fnEdit);
    QFETCH(QString, sProblem);
    QCOMPARE(runPublish(metadataArguments(www(), {"--sign", m_sKeyFile})).nExitCode, 0);
    fnEdit(www());
    const TToolRun oRun = runPublish({"check", "--metadata", www("launcher/qlxmetadata.json"), "--trusted-key", m_sPublicKey});
    QVERIFY2(oRun.nExitCode == 1 && oRun.sErr.contains(sProblem), qPrintable(oRun.describe()));
}

void tst_PublishSigning::wrongCommandLines_data()
{
    QTest::addColumn<QStringList>("lArguments");
    QTest::addColumn<int>("nExitCode");
    QTest::addColumn<QString>("sMessage");
    const QString sKey = QStringLiteral("KEY");
    QTest::newRow("--expires without --sign") << QStringList{"--expires", "3"} << 2 << "--expires belongs to --sign";
    QTest::newRow("--expires 0") << QStringList{"--sign", sKey, "--expires", "0"} << 2 << "from 1 to 3650";
    QTest::newRow("an absolute document address")
        << QStringList{"--sign", sKey, "--package", "Other", "--directory", "other", "--url", "https://elsewhere.invalid/p.json"} << 2
        << "must be relative";
    QTest::newRow("a document not there") << QStringList{"--sign", sKey, "--package", "Other", "--directory", "other", "--url",
                                                         "../nowhere/package.json"}
                                          << 1 << "Cannot pin a document";
    QTest::newRow("no key file") << QStringList{"--sign", "missing.key"} << 1 << "missing.key";
    QTest::newRow("a key file that is no key") << QStringList{"--sign", "../live/package.json"} << 1 << "private key";
}

void tst_PublishSigning::wrongCommandLines()
{
    QFETCH(QStringList, lArguments);
    QFETCH(int, nExitCode);
    QFETCH(QString, sMessage);
    QVERIFY(QDir::setCurrent(www("launcher")));
    const QStringList lSign = lArguments.replaceInStrings(QStringLiteral("KEY"), m_sKeyFile);
    const TToolRun oRun = runPublish(metadataArguments(www(), lSign));
    QVERIFY2(oRun.nExitCode == nExitCode && oRun.sErr.contains(sMessage), qPrintable(oRun.describe()));
    // Nothing is written by a refused run.
    QVERIFY(!QFileInfo::exists(www("launcher/qlxmetadata.json")));
    QVERIFY(!QFileInfo::exists(www("launcher/qlxmetadata.json.signed")));

    for (const QStringList& lCheck : {QStringList{"check", "--metadata", "x.json"}, QStringList{"check", "--trusted-key", m_sPublicKey, "."},
                                      QStringList{"check", "--metadata", "x.json", "--trusted-key", "ed25519:AAAA"}})
        QCOMPARE(runPublish(lCheck).nExitCode, 2);
}

QTEST_GUILESS_MAIN(tst_PublishSigning)
#include "tst_publishsigning.moc"
